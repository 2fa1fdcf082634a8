// What the folder walk and the archive scan need from the rest of the engine:
// the exclusion list, identification, the signature size index, the mask
// list, the scan mode, the pause control and the host's allocator. The
// engine supplies one implementation; tests supply fakes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/engine_api.h"
#include "engine/folder_memo.h"

namespace qx::engine {

class ScanEnvironment {
 public:
  virtual ~ScanEnvironment() = default;

  // True once the engine has been initialised successfully.
  virtual bool Initialized() = 0;

  virtual void ReloadExclusions() = 0;
  virtual bool IsExcluded(const std::string& path) = 0;
  // IsExcluded for an entry of a folder the walk has listed, with the same
  // answer (ExclusionList::IsExcludedEntry): leaf_short is the entry's short
  // name as listed, or its name; *folder belongs to the folder's listing.
  virtual bool IsExcludedEntry(const std::string& path, const std::string& leaf_short, FolderMemo* folder) {
    (void)leaf_short;
    (void)folder;
    return IsExcluded(path);
  }

  // Is the file name (or an archive entry's stored name) selected by the
  // file-mask list?
  virtual bool AcceptsName(const std::string& name) = 0;

  // Identification of a file on disk; null when it is no known pest.
  virtual PEST_INFORMATION* ScanFile(const std::string& path) = 0;
  // Identification of a file the walk has found not excluded and has read
  // itself: what ScanFile gives for it, from the size of the walk's open
  // (for reading, read sharing only) and the PrefixLength(size) bytes read
  // then (zeros past a short read). The file is closed again.
  virtual PEST_INFORMATION* ScanOpenedFile(const std::string& path, uint64_t size, const uint8_t* prefix) = 0;
  // Identification of a buffer of at most 2047 bytes, through the host.
  virtual PEST_INFORMATION* ScanBuffer(const uint8_t* data, uint32_t length) = 0;

  // Does any signature record have exactly this file size?
  virtual bool SizeKnown(uint32_t size) = 0;
  virtual uint32_t LargestFileSize() = 0;
  virtual int32_t ScanMode() = 0;

  // Blocks while the scans are paused.
  virtual void WaitWhilePaused() = 0;

  // A copy of text in a block from the host's allocator.
  virtual char* CopyText(const std::string& text) = 0;

  // Passes a scan event (common/engine_api.h) to the host, on this thread.
  virtual void ScanEvent(const QX_SCAN_EVENT& event) = 0;
  // The archive-scan limits in force, read at the start of each top-level
  // file.
  virtual QX_SCAN_LIMITS ScanLimits() = 0;

  // How many threads identify the files of one walk at once; read at the
  // start of each walk. With 1 the walk does all its work itself.
  virtual int32_t ScanWorkers() { return 1; }
  // Frees a record that will reach no callback (a folder's files identified
  // ahead of their turn, when the callback stopped the folder first).
  virtual void DropRecord(PEST_INFORMATION* info) = 0;
};

// Where the objects of a file scanned ahead of its turn go, instead of the
// callback (directory_walk.cc). Take owns info from then on and gives what
// the callback would be taken to have answered.
class ReportSink {
 public:
  virtual ~ReportSink() = default;
  virtual int32_t Take(const std::string& path, PEST_INFORMATION* info) = 0;
};

// The caller's callbacks and value. At most one callback is called: the
// cdecl one when both are given.
struct ScanCallbacks {
  QxScanCallback cdecl_callback = nullptr;
  QxScanCallbackStdcall stdcall_callback = nullptr;
  int32_t user = 0;
  // When set, objects go here instead of to either callback.
  ReportSink* sink = nullptr;

  // Hands one object to the callback. Returns the callback's result, or 1
  // (go on) when there is none. The record belongs to the callback now.
  int32_t Report(const std::string& path, PEST_INFORMATION* info) const;
};

// Passes one event about the object named by chain (outermost first: the
// path on disk, then the stored names of the archive entries down to it) to
// env.ScanEvent. detail may be null.
void EmitScanEvent(ScanEnvironment& env, int32_t kind, int32_t reason, const std::vector<std::string>& chain,
                   int32_t user, const char* detail = nullptr);

}  // namespace qx::engine
