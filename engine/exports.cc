// The plain (C calling convention) exports: each forwards to the library's
// engine and turns any exception into the function's failure value.
#include "engine/engine_exports.h"

#include <cstring>
#include <string>

#include "common/port/system.h"
#include "common/process/process_filename.h"
#include "engine/engine_instance.h"
#include "engine/host_records.h"
#include "engine/scan/export_text.h"

namespace {

using qx::engine::InText;
using qx::engine::TheEngine;

// Runs body; an exception yields failure instead of crossing the boundary.
template <typename Result, typename Body>
Result Guarded(Result failure, Body body) noexcept {
  // The noexcept on Guarded and this catch-all together keep any exception from unwinding into a C
  // caller, which has no handler to receive it.
  try {
    return body();
  } catch (...) {
    // The failure value is chosen per export, so the same exception reads as 5, 0, 1, -1 or null
    // depending on which function was called.
    return failure;
  }
}

// Failure values.
constexpr int32_t kOutOfMemory = 5;
// Returned by eqxGetDetailedPestInformationFromName when its lookup throws.
constexpr int32_t kNotFound = 10;
constexpr int32_t kNo = 0;
constexpr int32_t kDone = 1;
// kNoProcessName and kNeverInitialized share the value -1; the names only record which exports
// return it.
constexpr int32_t kNoProcessName = -1;
constexpr int32_t kNeverInitialized = -1;

}  // namespace

extern "C" {

int32_t eqxServerInitialize(void) {
  // A thrown initialization is reported as kOutOfMemory, code 5, the same code host_records.h
  // gives for a failed host allocation.
  return Guarded(kOutOfMemory, [] { return TheEngine().Initialize(); });
}

int32_t eqxServerInitializeMC(void) {
  return Guarded(kOutOfMemory, [] { return TheEngine().InitializeMC(); });
}

int32_t eqxServerDeinitialize(void) {
  return Guarded(int32_t{0}, [] { return TheEngine().Deinitialize(); });
}

int32_t eqxSetScanMode(int32_t mode) {
  return Guarded(kDone, [mode] { return TheEngine().SetScanMode(mode); });
}

int32_t eqxSetDATFolder(char* folder) {
  return Guarded(kDone, [folder] {
    // InText(...) is a temporary that lasts until the end of this statement, so the pointer from
    // get() is only used within this call.
    TheEngine().SetDatFolder(InText(folder).get());
    return kDone;
  });
}

int32_t eqxGetDATFolder(char* buffer, int32_t size) {
  return Guarded(kNo, [buffer, size] {
    const std::string folder = qx::engine::OutPath(TheEngine().dat_folder());
    // The copy needs size greater than the text length so the terminating zero fits. A 6-character
    // folder fails with size 6 and succeeds with size 7, copying 7 bytes. An empty folder, a null
    // buffer or a non-positive size also gives kNo, and the buffer is then left untouched.
    if (folder.empty() || buffer == nullptr || size <= 0 || static_cast<size_t>(size) <= folder.size()) return kNo;
    std::memcpy(buffer, folder.c_str(), folder.size() + 1);
    return kDone;
  });
}

int32_t eqxImmediateExit(void) {
  // Returns only when the process cannot be opened for termination.
  return Guarded(kNo, [] { return qx::port::TerminateCurrentProcess() ? kDone : kNo; });
}

int32_t eqxDeallocatePestInformation(PEST_INFORMATION* info) {
  return Guarded(kDone, [info] {
    // Null is accepted; the record and each of its texts go back to the host allocator block by
    // block.
    qx::engine::FreePestInformation(info);
    return kDone;
  });
}

int32_t eqxDeallocateDetailedPestInformation(DETAILED_PEST_INFORMATION* info) {
  return Guarded(kDone, [info] {
    qx::engine::FreeDetailedPestInformation(info);
    return kDone;
  });
}

int32_t eqxVerifyDAT(char* path) {
  return Guarded(kOutOfMemory, [path] { return TheEngine().VerifyDat(InText(path).get()); });
}

// The name goes to the engine as given, without the InText conversion that the path-taking exports
// apply.
PEST_INFORMATION* eqxFindPestByName(char* name) {
  return Guarded<PEST_INFORMATION*>(nullptr, [name] { return TheEngine().FindPestByName(name); });
}

PEST_INFORMATION* eqxFindPestByPVT(uint32_t pvt) {
  return Guarded<PEST_INFORMATION*>(nullptr, [pvt] { return TheEngine().FindPestByPvt(pvt); });
}

uint8_t efpi2(uint32_t file_crc, uint32_t ignored2, uint32_t ignored3, uint32_t image_crc, PEST_MATCH* match) {
  // [=] copies all five arguments into the lambda, including the match pointer; ignored2 and
  // ignored3 are passed through unchanged.
  return Guarded(uint8_t{0}, [=] { return TheEngine().Efpi2(file_crc, ignored2, ignored3, image_crc, match); });
}

int32_t eqxLoadPestInfo(void) {
  return Guarded(kOutOfMemory, [] { return TheEngine().LoadPestInfo(); });
}

int32_t eqxUnloadPestInfo(void) {
  return Guarded(int32_t{0}, [] { return TheEngine().UnloadPestInfo(); });
}

int32_t eqxGetDetailedPestInformation(int32_t pest_id, DETAILED_PEST_INFORMATION** out) {
  return Guarded(kOutOfMemory, [=] { return TheEngine().GetDetailedPestInformation(pest_id, out); });
}

int32_t eqxGetDetailedPestInformationFromName(char* name, DETAILED_PEST_INFORMATION** out) {
  return Guarded(kNotFound, [=] { return TheEngine().GetDetailedPestInformationFromName(name, out); });
}

DETAILED_PEST_INFORMATION* eqxGetDetailedPestInfoByIndex(int32_t index) {
  return Guarded<DETAILED_PEST_INFORMATION*>(nullptr,
                                             [index] { return TheEngine().GetDetailedPestInfoByIndex(index); });
}

PEST_INFORMATION* eqxScanSingleFile(char* path) {
  return Guarded<PEST_INFORMATION*>(nullptr, [path] { return TheEngine().ScanSingleFile(InText(path).get()); });
}

PEST_INFORMATION* eqxScanBuffer(char* data, uint32_t length) {
  return Guarded<PEST_INFORMATION*>(nullptr, [=] { return TheEngine().ScanBuffer(data, length); });
}

int32_t eqxSetFileMasks(char* masks) {
  return Guarded(kNo, [masks] { return TheEngine().SetFileMasks(InText(masks).get()); });
}

// --- folder scans ------------------------------------------------------------------

int32_t eqxScanFileOrDirectory_Internal(char* path, QxScanCallback callback, QxScanCallbackStdcall stdcall_callback,
                                        int32_t user) {
  return Guarded(kNeverInitialized, [=] {
    // Takes a callback of each calling convention; eqxScanFileOrDirectory_stdcall calls it with
    // the plain one null.
    return TheEngine().ScanFileOrDirectoryInternal(InText(path).get(), callback, stdcall_callback, user);
  });
}

int32_t eqxScanFileOrDirectory(char* path, QxScanCallback callback, int32_t user) {
  return Guarded(kNeverInitialized, [=] { return TheEngine().ScanFileOrDirectory(InText(path).get(), callback, user); });
}

int32_t eqxScanFileOrDirectory_async(char* path, QxScanCallback callback, int32_t user) {
  // An exception here yields kNo (0), where the synchronous scans yield -1.
  return Guarded(kNo, [=] { return TheEngine().ScanFileOrDirectoryAsync(InText(path).get(), callback, user); });
}

int32_t eqxPauseScan(void) {
  return Guarded(kDone, [] { return TheEngine().PauseScan(); });
}

int32_t eqxResumeScan(void) {
  return Guarded(kDone, [] { return TheEngine().ResumeScan(); });
}

uint8_t WaitOnAsyncThreadsToTerminate(int32_t timeout_ms) {
  return Guarded<uint8_t>(1, [=] { return TheEngine().WaitOnAsyncScans(timeout_ms); });
}

// --- exclusions and processes ---------------------------------------------------

int32_t eqxAddExclusion(char* path) {
  // The null test runs first and short-circuits, so a null path neither reaches InText nor changes
  // the list.
  return Guarded(kNo, [path] { return path != nullptr && TheEngine().exclusions().Add(InText(path).get()) ? kDone : kNo; });
}

int32_t eqxRemoveExclusion(char* path) {
  return Guarded(kNo, [path] { return path != nullptr && TheEngine().exclusions().Remove(InText(path).get()) ? kDone : kNo; });
}

// The texts belong to the list (the interface hands them out writable).
char* eqxFindFirstExclusion(void) {
  // const_cast only removes the const the list applies; the caller does not free the text, and
  // null comes back on an exception.
  return Guarded<char*>(nullptr, [] { return const_cast<char*>(TheEngine().exclusions().FindFirst()); });
}

char* eqxFindNextExclusion(void) {
  return Guarded<char*>(nullptr, [] { return const_cast<char*>(TheEngine().exclusions().FindNext()); });
}

int32_t eqxIsFileExcluded(char* path) {
  return Guarded(kNo, [path] { return path != nullptr && TheEngine().exclusions().IsExcluded(InText(path).get()) ? kDone : kNo; });
}

// One function under two names: the quarantine enumeration does nothing.
int32_t eqxFindFirstQuarantinedFile(void) { return kDone; }
// The alias attribute makes this a second symbol for eqxFindFirstQuarantinedFile, so both names
// return kDone; the target has to be defined in this same translation unit.
int32_t eqxFindNextQuarantinedFile(void) __attribute__((alias("eqxFindFirstQuarantinedFile")));

// The file name of a running process, through the process lister.
int32_t eqxGetProcessFilename(int32_t process_id, char* buffer, int32_t size) {
  // process_id is reinterpreted as unsigned, so -1 is passed as 4294967295; buffer and size go to
  // the lister unchecked here.
  return Guarded(kNoProcessName,
                 [=] { return qx::GetProcessFilename(static_cast<uint32_t>(process_id), buffer, size); });
}

}  // extern "C"
