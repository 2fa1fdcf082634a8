/*
 * Adapts one Engine to the ScanEnvironment interface that the folder walk and the archive scan
 * call, and implements the Engine's folder-scan operations. Most adapter methods forward to the
 * engine's exclusion list, masks, database, size figures or pause gate. Buffer scans, text copies,
 * scan events, limits and worker counts go to the host functions instead. A scan puts an
 * EngineScanEnvironment on the stack around the engine, packs the two callback forms and the user
 * value into ScanCallbacks, and hands both to WalkPath. The asynchronous form runs the synchronous
 * one on a thread from async_; WaitOnAsyncScans waits on those threads.
 */
#include "engine/engine_scans.h"

#include "engine/engine.h"
#include "engine/host_api.h"
#include "engine/host_records.h"
#include "engine/scan/archive_scan.h"
#include "engine/scan/directory_walk.h"
#include "engine/scan/file_identification.h"

namespace qx::engine {

// True once any Initialize has succeeded; the engine tests show that Deinitialize leaves the count
// where it was.
bool EngineScanEnvironment::Initialized() { return engine_.initialization_count() > 0; }

void EngineScanEnvironment::ReloadExclusions() { engine_.exclusions().Reload(); }

bool EngineScanEnvironment::IsExcluded(const std::string& path) { return engine_.exclusions().IsExcluded(path); }

bool EngineScanEnvironment::IsExcludedEntry(const std::string& path, const std::string& leaf_short,
                                            FolderMemo* folder) {
  return engine_.exclusions().IsExcludedEntry(path, leaf_short, folder);
}

bool EngineScanEnvironment::AcceptsName(const std::string& name) { return engine_.masks().Accepts(name); }

PEST_INFORMATION* EngineScanEnvironment::ScanFile(const std::string& path) {
  return engine_.ScanSingleFile(path.c_str());
}

// The walk has already tested the exclusion list, with the same answer.
PEST_INFORMATION* EngineScanEnvironment::ScanOpenedFile(const std::string& path, uint64_t size,
                                                        const uint8_t* prefix) {
  // Identifies from the bytes the walk already read, against the loaded database, rather than
  // calling ScanSingleFile on the path again.
  return IdentifyFilePrefix(engine_.database(), path, size, prefix);
}

// Entries go to the host, which hands them to the engine it has bound.
PEST_INFORMATION* EngineScanEnvironment::ScanBuffer(const uint8_t* data, uint32_t length) {
  return qxScanBuffer(reinterpret_cast<const char*>(data), length);
}

bool EngineScanEnvironment::SizeKnown(uint32_t size) { return engine_.database().HasFileSize(size); }

uint32_t EngineScanEnvironment::LargestFileSize() { return engine_.largest_file_size(); }

int32_t EngineScanEnvironment::ScanMode() { return engine_.scan_mode(); }

void EngineScanEnvironment::WaitWhilePaused() { engine_.pause_gate().WaitWhilePaused(); }

char* EngineScanEnvironment::CopyText(const std::string& text) { return HostText(text); }

void EngineScanEnvironment::ScanEvent(const QX_SCAN_EVENT& event) { HostScanEvent(&event); }

QX_SCAN_LIMITS EngineScanEnvironment::ScanLimits() {
  QX_SCAN_LIMITS limits{};
  HostGetScanLimits(&limits);
  return limits;
}

int32_t EngineScanEnvironment::ScanWorkers() { return HostScanWorkers(); }

// Frees a record that the walk does not pass on to a callback.
void EngineScanEnvironment::DropRecord(PEST_INFORMATION* info) { FreePestInformation(info); }

// --- the Engine's scan operations ---------------------------------------------------

int32_t Engine::ScanFileOrDirectoryInternal(const char* path, QxScanCallback callback,
                                            QxScanCallbackStdcall stdcall_callback, int32_t user) {
  // A null path walks nothing: -1 before any successful initialisation, otherwise 0 files.
  if (path == nullptr) {
    // Nothing to walk; the answer for an uninitialised engine still holds.
    return initialization_count() == 0 ? -1 : 0;
  }
  // The environment lives only for this call; WalkPath's result is the file count (7 for the host
  // test's tree).
  EngineScanEnvironment environment(*this);
  ScanCallbacks callbacks;
  callbacks.cdecl_callback = callback;
  callbacks.stdcall_callback = stdcall_callback;
  callbacks.user = user;
  return WalkPath(environment, path, callbacks);
}

int32_t Engine::ScanFileOrDirectory(const char* path, QxScanCallback callback, int32_t user) {
  // Clears any pause left in force, so the new scan is not held at its first entry; the
  // asynchronous form comes through here too.
  ResumeScan();
  return ScanFileOrDirectoryInternal(path, callback, nullptr, user);
}

int32_t Engine::ScanFileOrDirectoryAsync(const char* path, QxScanCallback callback, int32_t user) {
  if (path == nullptr) return 0;
  // The thread gets its own copy of the text, because the caller's buffer need not outlive this
  // call.
  std::string copy = path;
  // Recorded on the pause gate before the thread is started.
  pause_.NoteAsyncStarted();
  const bool started = async_.Start([this, copy, callback, user] {
    try {
      ScanFileOrDirectory(copy.c_str(), callback, user);
    } catch (...) {
      // The walk reports its own failures; nothing may leave the thread.
    }
    // Sent once, after the walk has returned or thrown, so no object report can follow it; null
    // path, zero and null record mark it.
    if (callback != nullptr) callback(nullptr, 0, nullptr, user);  // end of scan
  });
  // 0 also when the path was null, in which case no thread ran and no end notice is sent.
  return started ? 1 : 0;
}

int32_t Engine::PauseScan() {
  pause_.Pause();
  return 1;
}

int32_t Engine::ResumeScan() {
  pause_.Resume();
  return 1;
}

// 1 when every asynchronous scan finished within timeout_ms, 0 when one was still running.
uint8_t Engine::WaitOnAsyncScans(int32_t timeout_ms) { return async_.WaitForAll(timeout_ms) ? 1 : 0; }

}  // namespace qx::engine
