// The exported functions of the engine library (qxengine.dll,
// libqxengine.so). Each plain form uses the C calling convention; on Windows
// most also have a stdcall twin "_<name>_stdcall@<argument bytes>" that only
// forwards (qxengine.def lists the exact export table). No export lets an
// exception out: an internal failure gives the function's failure value.
//
// Records returned belong to the caller and go back through the matching
// deallocation function; texts returned by the exclusion enumeration belong
// to the engine.
#pragma once

#include <cstdint>

#include "common/engine_api.h"

#if defined(_WIN32)
#define QX_ENGINE_EXPORT  // the export table comes from qxengine.def
#else
#define QX_ENGINE_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

// Life cycle, scan mode and data folder.
QX_ENGINE_EXPORT int32_t eqxServerInitialize(void);
QX_ENGINE_EXPORT int32_t eqxServerInitializeMC(void);
QX_ENGINE_EXPORT int32_t eqxServerDeinitialize(void);
QX_ENGINE_EXPORT int32_t eqxSetScanMode(int32_t mode);
QX_ENGINE_EXPORT int32_t eqxSetDATFolder(char* folder);
QX_ENGINE_EXPORT int32_t eqxGetDATFolder(char* buffer, int32_t size);
QX_ENGINE_EXPORT int32_t eqxImmediateExit(void);
QX_ENGINE_EXPORT int32_t eqxDeallocatePestInformation(PEST_INFORMATION* info);
QX_ENGINE_EXPORT int32_t eqxDeallocateDetailedPestInformation(DETAILED_PEST_INFORMATION* info);
QX_ENGINE_EXPORT int32_t eqxVerifyDAT(char* path);

// Lookups.
QX_ENGINE_EXPORT PEST_INFORMATION* eqxFindPestByName(char* name);
QX_ENGINE_EXPORT PEST_INFORMATION* eqxFindPestByPVT(uint32_t pvt);
QX_ENGINE_EXPORT uint8_t efpi2(uint32_t file_crc, uint32_t ignored2, uint32_t ignored3, uint32_t image_crc,
                               PEST_MATCH* match);

// Pest information.
QX_ENGINE_EXPORT int32_t eqxLoadPestInfo(void);
QX_ENGINE_EXPORT int32_t eqxUnloadPestInfo(void);
QX_ENGINE_EXPORT int32_t eqxGetDetailedPestInformation(int32_t pest_id, DETAILED_PEST_INFORMATION** out);
QX_ENGINE_EXPORT int32_t eqxGetDetailedPestInformationFromName(char* name, DETAILED_PEST_INFORMATION** out);
QX_ENGINE_EXPORT DETAILED_PEST_INFORMATION* eqxGetDetailedPestInfoByIndex(int32_t index);

// Identification, folder scans and masks.
QX_ENGINE_EXPORT PEST_INFORMATION* eqxScanSingleFile(char* path);
QX_ENGINE_EXPORT PEST_INFORMATION* eqxScanBuffer(char* data, uint32_t length);
QX_ENGINE_EXPORT int32_t eqxScanFileOrDirectory(char* path, QxScanCallback callback, int32_t user);
QX_ENGINE_EXPORT int32_t eqxScanFileOrDirectory_async(char* path, QxScanCallback callback, int32_t user);
QX_ENGINE_EXPORT int32_t eqxScanFileOrDirectory_Internal(char* path, QxScanCallback callback,
                                                         QxScanCallbackStdcall stdcall_callback, int32_t user);
QX_ENGINE_EXPORT int32_t eqxSetFileMasks(char* masks);
QX_ENGINE_EXPORT int32_t eqxPauseScan(void);
QX_ENGINE_EXPORT int32_t eqxResumeScan(void);
QX_ENGINE_EXPORT uint8_t WaitOnAsyncThreadsToTerminate(int32_t timeout_ms);

// Exclusions and processes.
QX_ENGINE_EXPORT int32_t eqxAddExclusion(char* path);
QX_ENGINE_EXPORT int32_t eqxRemoveExclusion(char* path);
QX_ENGINE_EXPORT char* eqxFindFirstExclusion(void);
QX_ENGINE_EXPORT char* eqxFindNextExclusion(void);
QX_ENGINE_EXPORT int32_t eqxIsFileExcluded(char* path);
QX_ENGINE_EXPORT int32_t eqxFindFirstQuarantinedFile(void);
QX_ENGINE_EXPORT int32_t eqxFindNextQuarantinedFile(void);
QX_ENGINE_EXPORT int32_t eqxGetProcessFilename(int32_t process_id, char* buffer, int32_t size);

}  // extern "C"
