// qxserver, the scan host: the library that the suite's programs, tools and
// tests link to reach the scanning engine. It owns the one heap that records
// crossing the engine boundary live on (HostAlloc/HostFree), and mirrors
// every engine export eqx<Name> as qx<Name> (fpi2 for efpi2) with the same
// arguments and results, forwarding to the engine library, which it loads at
// run time from its own folder: qxengine.dll on Windows, libqxengine.so
// elsewhere (docs/host.md).
//
// Engine binding: lazily on the first qx call, once per process, on any
// thread. The engine is used only when the library loads and every export
// below resolves; otherwise every qx function returns its failure value
// (given per function below) and nothing is retried.
//
// All functions use the C calling convention (cdecl) and are thread-safe as
// far as the engine's own functions are.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/engine_api.h"

#if defined(_WIN32)
#if defined(QXSERVER_BUILDING)
#define QXSERVER_API __declspec(dllexport)
#else
#define QXSERVER_API
#endif
#else
#define QXSERVER_API __attribute__((visibility("default")))
#endif

// Result codes of the engine that the host itself also returns.
#define QX_RESULT_CANNOT_OPEN 2      // the engine (or its data file) cannot be opened
#define QX_RESULT_NEVER_INITIALIZED 9
// Returned by the two initialisations only: the engine library itself could
// not be loaded (missing, or an export missing), as opposed to its data.
#define QX_RESULT_NO_ENGINE 20

extern "C" {

// --- used by the engine ------------------------------------------------------

// A writable block of `size` bytes (1 byte for 0); never null: when memory
// is exhausted the host shows a message and ends the process. Thread-safe.
QXSERVER_API void* QX_CDECL HostAlloc(size_t size);
// Releases a block from HostAlloc; null is ignored.
QXSERVER_API void QX_CDECL HostFree(void* block);
// The engine's buffer scan (eqxScanBuffer). Without an engine: null.
QXSERVER_API PEST_INFORMATION* QX_CDECL qxScanBuffer(const char* data, uint32_t length);

// Scan events and limits (common/engine_api.h). The engine reports every
// event here, on the walking thread; the host passes it to the handler that
// is set, if any. Thread-safe.
QXSERVER_API void QX_CDECL HostScanEvent(const QX_SCAN_EVENT* event);
// The archive-scan limits in force; the engine reads them at the start of
// every top-level file.
QXSERVER_API void QX_CDECL HostGetScanLimits(QX_SCAN_LIMITS* limits);
// How many threads identify the files of one folder walk at once; 1 (the
// default) walks on the calling thread alone. Read at the start of a walk.
QXSERVER_API int32_t QX_CDECL HostScanWorkers(void);

// --- for the programs: scan events and limits -----------------------------------
// Sets (or, with null, removes) the process's one event handler. The handler
// is called on the scanning threads and must be thread-safe.
QXSERVER_API void QX_CDECL qxSetScanEventHandler(QxScanEventHandler handler);
// Replaces the limits of every later archive scan in this process (null:
// back to the defaults). Result 1.
QXSERVER_API int32_t QX_CDECL qxSetScanLimits(const QX_SCAN_LIMITS* limits);
QXSERVER_API void QX_CDECL qxGetScanLimits(QX_SCAN_LIMITS* limits);
// Sets the number of threads every later folder walk of this process uses
// (clamped to 1..QX_MAX_SCAN_WORKERS). With more than one, the walk reads
// ahead in each folder and identifies files and scans archives on worker
// threads; the events and callbacks still come on the walking thread, in the
// order one thread gives. A callback that asks to stop while an archive's
// entries are reported skips the rest of that archive (nested ones
// included); its own object is still reported. Result: the number set.
#define QX_MAX_SCAN_WORKERS 64
QXSERVER_API int32_t QX_CDECL qxSetScanWorkers(int32_t workers);

// --- life cycle ---------------------------------------------------------------
// Without an engine: QX_RESULT_NO_ENGINE (20).
QXSERVER_API int32_t QX_CDECL qxServerInitialize(void);
QXSERVER_API int32_t QX_CDECL qxServerInitializeMC(void);
// Without an engine: 9 (never initialised).
QXSERVER_API int32_t QX_CDECL qxServerDeinitialize(void);
// Without an engine: 0 (the engine's own result is always 1).
QXSERVER_API int32_t QX_CDECL qxSetScanMode(int32_t mode);
QXSERVER_API int32_t QX_CDECL qxSetDATFolder(const char* folder);
QXSERVER_API int32_t QX_CDECL qxGetDATFolder(char* buffer, int32_t size);
// Does not return when the engine ends the process; 0 otherwise, also
// without an engine.
QXSERVER_API int32_t QX_CDECL qxImmediateExit(void);
// Release a record and its texts. Records come from HostAlloc, so without
// an engine the host releases them itself. Null is accepted. Result 1.
QXSERVER_API int32_t QX_CDECL qxDeallocatePestInformation(PEST_INFORMATION* info);
QXSERVER_API int32_t QX_CDECL qxDeallocateDetailedPestInformation(DETAILED_PEST_INFORMATION* info);

// --- signature database and pest information ------------------------------------
// Result codes: without an engine 2.
QXSERVER_API int32_t QX_CDECL qxVerifyDAT(const char* path);
QXSERVER_API int32_t QX_CDECL qxLoadPestInfo(void);
QXSERVER_API int32_t QX_CDECL qxGetDetailedPestInformation(int32_t pest_id, DETAILED_PEST_INFORMATION** out);
QXSERVER_API int32_t QX_CDECL qxGetDetailedPestInformationFromName(const char* name,
                                                                      DETAILED_PEST_INFORMATION** out);
// Without an engine: 0 (nothing is loaded).
QXSERVER_API int32_t QX_CDECL qxUnloadPestInfo(void);
// Records or null; without an engine null.
QXSERVER_API PEST_INFORMATION* QX_CDECL qxFindPestByName(const char* name);
QXSERVER_API PEST_INFORMATION* QX_CDECL qxFindPestByPVT(uint32_t pvt);
QXSERVER_API DETAILED_PEST_INFORMATION* QX_CDECL qxGetDetailedPestInfoByIndex(int32_t index);
// The engine's efpi2: file checksum, two ignored values, image checksum, the
// caller's match record. Non-zero on a match; without an engine 0.
QXSERVER_API uint8_t QX_CDECL fpi2(uint32_t file_crc, uint32_t ignored1, uint32_t ignored2, uint32_t image_crc,
                                   PEST_MATCH* match);

// --- scanning -----------------------------------------------------------------------
// Without an engine: null.
QXSERVER_API PEST_INFORMATION* QX_CDECL qxScanSingleFile(const char* path);
// Objects reported, or -1 (also without an engine: never initialised).
QXSERVER_API int32_t QX_CDECL qxScanFileOrDirectory(const char* path, QxScanCallback callback, int32_t user);
// 1 when the scan thread started; without an engine 0.
QXSERVER_API int32_t QX_CDECL qxScanFileOrDirectory_async(const char* path, QxScanCallback callback,
                                                           int32_t user);
// Masks stored; without an engine 0.
QXSERVER_API int32_t QX_CDECL qxSetFileMasks(const char* masks);
// 1; without an engine 0.
QXSERVER_API int32_t QX_CDECL qxPauseScan(void);
QXSERVER_API int32_t QX_CDECL qxResumeScan(void);
// True once no asynchronous scan runs; without an engine none runs: 1.
QXSERVER_API uint8_t QX_CDECL qxWaitOnAsyncThreadsToTerminate(int32_t timeout_ms);

// --- exclusions -------------------------------------------------------------------------
// 1 or 0; without an engine 0 (so nothing counts as excluded).
QXSERVER_API int32_t QX_CDECL qxAddExclusion(const char* path);
QXSERVER_API int32_t QX_CDECL qxRemoveExclusion(const char* path);
QXSERVER_API int32_t QX_CDECL qxIsFileExcluded(const char* path);
// Texts owned by the engine, or null; without an engine null.
QXSERVER_API const char* QX_CDECL qxFindFirstExclusion(void);
QXSERVER_API const char* QX_CDECL qxFindNextExclusion(void);
// 1; without an engine 0.
QXSERVER_API int32_t QX_CDECL qxFindFirstQuarantinedFile(void);
QXSERVER_API int32_t QX_CDECL qxFindNextQuarantinedFile(void);

// --- processes ------------------------------------------------------------------------------
// Length of the process's file name written to buffer, or -1 (also without
// an engine).
QXSERVER_API int32_t QX_CDECL qxGetProcessFilename(int32_t process_id, char* buffer, int32_t size);

}  // extern "C"
