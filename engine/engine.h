// The engine's state and operations: one object per loaded library behind
// the exported functions (exports.cc), and one per test. It owns, in the
// order they are built, the signature database, the exclusion list, the DAT
// folder and the file-mask list, plus the scan mode, the initialisation count
// and the largest file size.
//
// Threading: every operation may run on any thread. The database and the
// exclusion list guard themselves; the DAT folder has a small lock of its
// own (two threads may initialise, or load the pest information, at once);
// scan mode, count and largest size are atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "common/engine_api.h"
#include "common/base/manual_reset_event.h"
#include "engine/data_file_search.h"
#include "engine/database/pest_database.h"
#include "engine/exclusion_list.h"
#include "engine/scan/file_masks.h"
#include "engine/scan/scan_control.h"

namespace qx::engine {

// Result codes of the engine beyond the data-file codes (common/format/pest_file.h).
constexpr int32_t kNotInitialized = 9;
constexpr int32_t kNoSuchPest = 10;

// Scan modes: 1 is the memory-check mode (no size index); every other value
// behaves as 0.
constexpr int32_t kScanModeNormal = 0;
constexpr int32_t kScanModeMemoryCheck = 1;

class Engine {
 public:
  struct Options {
    PestDatabase::EvictionTiming eviction;
    FolderSources folders = SystemFolderSources();
  };

  Engine();
  explicit Engine(const Options& options);
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // What the library does once it is loaded (before any export is called):
  // sets up the scan control and makes one initialisation attempt, whose
  // result is ignored.
  void OnLibraryLoad();
  // What it does as it is unloaded: stops the eviction thread (process_exit:
  // the system has ended it already, so nothing is waited for).
  void OnLibraryUnload(bool process_exit);

  // --- life cycle ------------------------------------------------------------
  // Resets the masks, searches QXFILE.DAT (DAT folder or "QXLocation", then
  // "QXCLLocation", then the executable's folder), loads it, reloads the
  // exclusions, counts the initialisation, takes the largest file size and
  // returns to mode 0. Returns 0 or the load's code (nothing after the load
  // happens then).
  int32_t Initialize();
  // Initialize() in the memory-check mode; success returns to mode 0.
  int32_t InitializeMC();
  // 9 before any successful initialisation; else unloads the pest
  // information once, discards the decoded records and returns 0.
  int32_t Deinitialize();
  // Stores mode, switches the size index off exactly in mode 1, discards the
  // decoded records. Returns 1.
  int32_t SetScanMode(int32_t mode);
  void SetDatFolder(const char* folder);  // null empties it
  // 1 and the folder with its zero in buffer; 0 (nothing written) when the
  // folder is empty or size is not larger than its length.
  int32_t GetDatFolder(char* buffer, int32_t size) const;
  int32_t VerifyDat(const char* path) const;

  // --- lookups ---------------------------------------------------------------
  PEST_INFORMATION* FindPestByName(const char* name);
  PEST_INFORMATION* FindPestByPvt(uint32_t pvt);
  uint8_t Efpi2(uint32_t file_crc, uint32_t ignored2, uint32_t ignored3, uint32_t image_crc, PEST_MATCH* match);

  // --- pest information ------------------------------------------------------
  int32_t LoadPestInfo();
  int32_t UnloadPestInfo();
  int32_t GetDetailedPestInformation(int32_t pest_id, DETAILED_PEST_INFORMATION** out);
  int32_t GetDetailedPestInformationFromName(const char* name, DETAILED_PEST_INFORMATION** out);
  DETAILED_PEST_INFORMATION* GetDetailedPestInfoByIndex(int32_t index);

  // --- identification and masks ----------------------------------------------
  PEST_INFORMATION* ScanSingleFile(const char* path);
  PEST_INFORMATION* ScanBuffer(const char* data, uint32_t length);
  int32_t SetFileMasks(const char* masks);

  // --- folder scans (engine_scans.cc) ------------------------------------------
  // The walk of path with the given callback(s): the number of objects
  // reported, -1 before any successful initialisation.
  int32_t ScanFileOrDirectoryInternal(const char* path, QxScanCallback callback,
                                      QxScanCallbackStdcall stdcall_callback, int32_t user);
  // Resumes a pause in force, then walks.
  int32_t ScanFileOrDirectory(const char* path, QxScanCallback callback, int32_t user);
  // The walk on a thread of its own, then the end-of-scan notice (path
  // null). 1 when the thread was started.
  int32_t ScanFileOrDirectoryAsync(const char* path, QxScanCallback callback, int32_t user);
  int32_t PauseScan();
  int32_t ResumeScan();
  uint8_t WaitOnAsyncScans(int32_t timeout_ms);
  PauseGate& pause_gate() { return pause_; }
  AsyncScans& async_scans() { return async_; }

  // --- state -----------------------------------------------------------------
  std::string dat_folder() const;
  int32_t scan_mode() const { return scan_mode_.load(); }
  int32_t initialization_count() const { return initialization_count_.load(); }
  uint32_t largest_file_size() const { return largest_file_size_.load(); }
  PestDatabase& database() { return database_; }
  ExclusionList& exclusions() { return exclusions_; }
  FileMaskList& masks() { return masks_; }

 private:
  void StoreDatFolder(const std::string& folder);
  // The pest-information search: "QXLocation", "QXCLLocation", executable
  // folder; leaves the DAT folder at the folder last tried.
  std::string LocatePestInfo();

  const FolderSources folders_;
  PestDatabase database_;
  ExclusionList exclusions_;
  mutable std::mutex dat_folder_mutex_;
  std::string dat_folder_;
  FileMaskList masks_;
  std::atomic<int32_t> scan_mode_{kScanModeNormal};
  std::atomic<int32_t> initialization_count_{0};
  std::atomic<uint32_t> largest_file_size_{0};

  // Scan control of the folder walks: the pause event and flag, and the
  // asynchronous scans with their count and the cross-process semaphore.
  PauseGate pause_;
  AsyncScans async_;
};

}  // namespace qx::engine
