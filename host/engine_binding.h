// The engine's exports as the host calls them, and the lazy, once-per-process
// binding to the engine library. Internal to the host.
#pragma once

#include <cstdint>
#include <string>

#include "common/engine_api.h"

namespace qx::host {

#ifdef _WIN32
constexpr char kEngineLibraryName[] = "qxengine.dll";
#else
constexpr char kEngineLibraryName[] = "libqxengine.so";
#endif

// Every engine export the host forwards to:
//   X(result type, engine export, host function, parameters, arguments,
//     value when there is no engine)
// The host function's definition is generated from this list; its declaration
// in qxserver.h must agree, which the compiler checks.
#define QX_ENGINE_FUNCTIONS(X)                                                                              \
  X(int32_t, eqxServerInitialize, qxServerInitialize, (), (), QX_RESULT_NO_ENGINE)                          \
  X(int32_t, eqxServerInitializeMC, qxServerInitializeMC, (), (), QX_RESULT_NO_ENGINE)                      \
  X(int32_t, eqxServerDeinitialize, qxServerDeinitialize, (), (), QX_RESULT_NEVER_INITIALIZED)              \
  X(int32_t, eqxSetScanMode, qxSetScanMode, (int32_t mode), (mode), 0)                                      \
  X(int32_t, eqxSetDATFolder, qxSetDATFolder, (const char* folder), (folder), 0)                            \
  X(int32_t, eqxGetDATFolder, qxGetDATFolder, (char* buffer, int32_t size), (buffer, size), 0)              \
  X(int32_t, eqxImmediateExit, qxImmediateExit, (), (), 0)                                                  \
  X(int32_t, eqxDeallocatePestInformation, qxDeallocatePestInformation, (PEST_INFORMATION * info), (info),   \
    FreeInHost(info))                                                                                       \
  X(int32_t, eqxDeallocateDetailedPestInformation, qxDeallocateDetailedPestInformation,                      \
    (DETAILED_PEST_INFORMATION * info), (info), FreeInHost(info))                                           \
  X(int32_t, eqxVerifyDAT, qxVerifyDAT, (const char* path), (path), QX_RESULT_CANNOT_OPEN)                  \
  X(PEST_INFORMATION*, eqxFindPestByName, qxFindPestByName, (const char* name), (name), nullptr)            \
  X(PEST_INFORMATION*, eqxFindPestByPVT, qxFindPestByPVT, (uint32_t pvt), (pvt), nullptr)                   \
  X(uint8_t, efpi2, fpi2,                                                                                   \
    (uint32_t file_crc, uint32_t ignored1, uint32_t ignored2, uint32_t image_crc, PEST_MATCH * match),      \
    (file_crc, ignored1, ignored2, image_crc, match), 0)                                                    \
  X(int32_t, eqxLoadPestInfo, qxLoadPestInfo, (), (), QX_RESULT_CANNOT_OPEN)                                \
  X(int32_t, eqxUnloadPestInfo, qxUnloadPestInfo, (), (), 0)                                                \
  X(int32_t, eqxGetDetailedPestInformation, qxGetDetailedPestInformation,                                   \
    (int32_t pest_id, DETAILED_PEST_INFORMATION * *out), (pest_id, out), QX_RESULT_CANNOT_OPEN)             \
  X(int32_t, eqxGetDetailedPestInformationFromName, qxGetDetailedPestInformationFromName,                   \
    (const char* name, DETAILED_PEST_INFORMATION** out), (name, out), QX_RESULT_CANNOT_OPEN)                \
  X(DETAILED_PEST_INFORMATION*, eqxGetDetailedPestInfoByIndex, qxGetDetailedPestInfoByIndex,                \
    (int32_t index), (index), nullptr)                                                                      \
  X(PEST_INFORMATION*, eqxScanSingleFile, qxScanSingleFile, (const char* path), (path), nullptr)            \
  X(PEST_INFORMATION*, eqxScanBuffer, qxScanBuffer, (const char* data, uint32_t length), (data, length),    \
    nullptr)                                                                                                \
  X(int32_t, eqxScanFileOrDirectory, qxScanFileOrDirectory,                                                 \
    (const char* path, QxScanCallback callback, int32_t user), (path, callback, user), -1)                  \
  X(int32_t, eqxScanFileOrDirectory_async, qxScanFileOrDirectory_async,                                     \
    (const char* path, QxScanCallback callback, int32_t user), (path, callback, user), 0)                   \
  X(int32_t, eqxSetFileMasks, qxSetFileMasks, (const char* masks), (masks), 0)                              \
  X(int32_t, eqxPauseScan, qxPauseScan, (), (), 0)                                                          \
  X(int32_t, eqxResumeScan, qxResumeScan, (), (), 0)                                                        \
  X(uint8_t, WaitOnAsyncThreadsToTerminate, qxWaitOnAsyncThreadsToTerminate, (int32_t timeout_ms),          \
    (timeout_ms), 1)                                                                                        \
  X(int32_t, eqxAddExclusion, qxAddExclusion, (const char* path), (path), 0)                                \
  X(int32_t, eqxRemoveExclusion, qxRemoveExclusion, (const char* path), (path), 0)                          \
  X(int32_t, eqxIsFileExcluded, qxIsFileExcluded, (const char* path), (path), 0)                            \
  X(const char*, eqxFindFirstExclusion, qxFindFirstExclusion, (), (), nullptr)                              \
  X(const char*, eqxFindNextExclusion, qxFindNextExclusion, (), (), nullptr)                                \
  X(int32_t, eqxFindFirstQuarantinedFile, qxFindFirstQuarantinedFile, (), (), 0)                            \
  X(int32_t, eqxFindNextQuarantinedFile, qxFindNextQuarantinedFile, (), (), 0)                              \
  X(int32_t, eqxGetProcessFilename, qxGetProcessFilename, (int32_t process_id, char* buffer, int32_t size), \
    (process_id, buffer, size), -1)

// One function pointer per engine export, all resolved or the whole table
// unused.
struct EngineFunctions {
#define QX_ENGINE_POINTER(result, engine_name, host_name, params, args, failure) \
  result(QX_CDECL* engine_name) params = nullptr;
  QX_ENGINE_FUNCTIONS(QX_ENGINE_POINTER)
#undef QX_ENGINE_POINTER
};

// The engine's functions, binding it on the first call; null when the engine
// cannot be loaded or lacks an export. Thread-safe; the binding is attempted
// once per process. Must not be called from the engine's load-time code.
const EngineFunctions* Engine();

// For tests: forgets the binding and binds `file_name` (beside the host) on
// the next call instead of the engine. Not thread-safe; the previous library
// stays loaded.
void RebindForTesting(const std::string& file_name);

}  // namespace qx::host
