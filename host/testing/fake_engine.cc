// A stand-in engine for the host's own tests: every export answers with a
// value derived from its arguments, so a test can tell that the host called
// the right export with the right arguments and passed the result back.
// Built twice: complete, and (QX_FAKE_ENGINE_INCOMPLETE) without one export.
#include <cstdint>
#include <cstring>

#include "common/engine_api.h"

#ifdef _WIN32
// On Windows, this places each export in the DLL's export table under its unmangled C name, so a
// loader can find it by that name.
#define FAKE_EXPORT extern "C" __declspec(dllexport)
#else
// Elsewhere, default visibility keeps the symbol exported even when the build hides symbols by
// default.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

// One object shared by every export that returns PEST_INFORMATION*: each Info call overwrites it,
// so a pointer from an earlier call sees the newer values.
PEST_INFORMATION g_info;
DETAILED_PEST_INFORMATION g_detail;
// A non-const array, so the char* name field can point at it without a cast.
char g_empty[] = "";

// Zeroes every field first, so fields not set here read as zero. path keeps the caller's pointer
// itself, so it stays valid only while the caller's string does.
PEST_INFORMATION* Info(int32_t id, uint32_t pvt, const char* path) {
  g_info = PEST_INFORMATION{};
  g_info.pestId = id;
  g_info.pvt = pvt;
  g_info.path = const_cast<char*>(path);
  g_info.name = g_empty;
  return &g_info;
}

DETAILED_PEST_INFORMATION* Detail(int32_t id) {
  g_detail = DETAILED_PEST_INFORMATION{};
  g_detail.pestId = id;
  return &g_detail;
}

// -2 for null keeps a null argument apart from an empty one, which gives 0. For example,
// eqxVerifyDAT("abc") returns 3 + 200 = 203.
int32_t Length(const char* text) { return text == nullptr ? -2 : static_cast<int32_t>(std::strlen(text)); }

}  // namespace

FAKE_EXPORT int32_t QX_CDECL eqxServerInitialize() { return 40; }
FAKE_EXPORT int32_t QX_CDECL eqxServerInitializeMC() { return 41; }
FAKE_EXPORT int32_t QX_CDECL eqxServerDeinitialize() { return 42; }
FAKE_EXPORT int32_t QX_CDECL eqxSetScanMode(int32_t mode) { return mode + 100; }
FAKE_EXPORT int32_t QX_CDECL eqxSetDATFolder(const char* folder) { return Length(folder); }
// The buffer always gets the same text. The return value carries the size, e.g. 260 gives 1260, so
// a test can check both directions.
FAKE_EXPORT int32_t QX_CDECL eqxGetDATFolder(char* buffer, int32_t size) {
  std::strcpy(buffer, "fake");
  return size + 1000;
}
FAKE_EXPORT int32_t QX_CDECL eqxImmediateExit() { return 43; }
// Offsets of 1 and 2 tell the two deallocators apart when given objects with the same pestId.
FAKE_EXPORT int32_t QX_CDECL eqxDeallocatePestInformation(PEST_INFORMATION* info) { return info->pestId + 1; }
FAKE_EXPORT int32_t QX_CDECL eqxDeallocateDetailedPestInformation(DETAILED_PEST_INFORMATION* info) {
  return info->pestId + 2;
}
FAKE_EXPORT int32_t QX_CDECL eqxVerifyDAT(const char* path) { return Length(path) + 200; }
FAKE_EXPORT PEST_INFORMATION* QX_CDECL eqxFindPestByName(const char* name) { return Info(Length(name), 0, name); }
FAKE_EXPORT PEST_INFORMATION* QX_CDECL eqxFindPestByPVT(uint32_t pvt) { return Info(0, pvt, nullptr); }
// The subtraction runs in uint32_t and may wrap before the cast. For example, 10, 3 and 2 give
// pestId 5, and the fixed return value is 7.
FAKE_EXPORT uint8_t QX_CDECL efpi2(uint32_t file_crc, uint32_t a, uint32_t b, uint32_t image_crc, PEST_MATCH* m) {
  m->pestId = static_cast<int32_t>(file_crc - a - b);
  m->imageCrc = image_crc;
  return 7;
}
FAKE_EXPORT int32_t QX_CDECL eqxLoadPestInfo() { return 45; }
FAKE_EXPORT int32_t QX_CDECL eqxUnloadPestInfo() { return 46; }
FAKE_EXPORT int32_t QX_CDECL eqxGetDetailedPestInformation(int32_t id, DETAILED_PEST_INFORMATION** out) {
  *out = Detail(id);
  return 47;
}
FAKE_EXPORT int32_t QX_CDECL eqxGetDetailedPestInformationFromName(const char* name,
                                                                    DETAILED_PEST_INFORMATION** out) {
  *out = Detail(Length(name));
  return 48;
}
// Doubling shows that the index reached the engine: index 4 yields pestId 8.
FAKE_EXPORT DETAILED_PEST_INFORMATION* QX_CDECL eqxGetDetailedPestInfoByIndex(int32_t index) {
  return Detail(index * 2);
}
FAKE_EXPORT PEST_INFORMATION* QX_CDECL eqxScanSingleFile(const char* path) { return Info(1, 0, path); }
// pestId carries the length and pvt carries the first byte's value, so both arguments can be read
// back.
FAKE_EXPORT PEST_INFORMATION* QX_CDECL eqxScanBuffer(const char* data, uint32_t length) {
  return Info(static_cast<int32_t>(length), static_cast<uint32_t>(data[0]), nullptr);
}
// The path, flag 1 and user are passed to the callback. Adding 1000 to its result shows that the
// callback's answer was passed back; the async form below uses flag 0 and 2000.
FAKE_EXPORT int32_t QX_CDECL eqxScanFileOrDirectory(const char* path, QxScanCallback callback, int32_t user) {
  return callback(const_cast<char*>(path), 1, nullptr, user) + 1000;
}
FAKE_EXPORT int32_t QX_CDECL eqxScanFileOrDirectory_async(const char* path, QxScanCallback callback,
                                                          int32_t user) {
  return callback(const_cast<char*>(path), 0, nullptr, user) + 2000;
}
FAKE_EXPORT int32_t QX_CDECL eqxSetFileMasks(const char* masks) { return Length(masks) + 300; }
FAKE_EXPORT int32_t QX_CDECL eqxPauseScan() { return 50; }
FAKE_EXPORT int32_t QX_CDECL eqxResumeScan() { return 51; }
// The sum is cut to 8 bits: a timeout of 300 gives 301 mod 256 = 45.
FAKE_EXPORT uint8_t QX_CDECL WaitOnAsyncThreadsToTerminate(int32_t timeout_ms) {
  return static_cast<uint8_t>(timeout_ms + 1);
}
FAKE_EXPORT int32_t QX_CDECL eqxAddExclusion(const char* path) { return Length(path) + 400; }
FAKE_EXPORT int32_t QX_CDECL eqxRemoveExclusion(const char* path) { return Length(path) + 500; }
FAKE_EXPORT int32_t QX_CDECL eqxIsFileExcluded(const char* path) { return Length(path) + 600; }
// These string literals last for the whole program, so the returned pointers stay valid.
FAKE_EXPORT const char* QX_CDECL eqxFindFirstExclusion() { return "first"; }
FAKE_EXPORT const char* QX_CDECL eqxFindNextExclusion() { return "next"; }
FAKE_EXPORT int32_t QX_CDECL eqxFindFirstQuarantinedFile() { return 55; }
FAKE_EXPORT int32_t QX_CDECL eqxFindNextQuarantinedFile() { return 56; }
#ifndef QX_FAKE_ENGINE_INCOMPLETE
// A process id of 12 and a size of 64 return 76.
FAKE_EXPORT int32_t QX_CDECL eqxGetProcessFilename(int32_t process_id, char* buffer, int32_t size) {
  std::strcpy(buffer, "proc");
  return process_id + size;
}
#endif
