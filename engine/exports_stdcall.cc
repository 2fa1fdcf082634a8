// The stdcall twins of the exports (Windows builds only). Each only forwards
// to its plain form; in the 32-bit build the callee pops its arguments.
// qxengine.def gives them their exported names ("_<name>_stdcall@<bytes>",
// and the two C++-decorated names).
#include "engine/engine_exports.h"

extern "C" {

// QX_STDCALL puts each twin in the stdcall convention. The body adds nothing, so results,
// including the failure values from Guarded, are the plain form's.
int32_t QX_STDCALL eqxServerInitialize_stdcall(void) { return eqxServerInitialize(); }
int32_t QX_STDCALL eqxServerDeinitialize_stdcall(void) { return eqxServerDeinitialize(); }
int32_t QX_STDCALL eqxSetScanMode_stdcall(int32_t mode) { return eqxSetScanMode(mode); }
// The folder pointer is passed on as given; the plain form does its own conversion.
int32_t QX_STDCALL eqxSetDATFolder_stdcall(char* folder) { return eqxSetDATFolder(folder); }
int32_t QX_STDCALL eqxGetDATFolder_stdcall(char* buffer, int32_t size) { return eqxGetDATFolder(buffer, size); }
int32_t QX_STDCALL eqxImmediateExit_stdcall(void) { return eqxImmediateExit(); }
// Null is accepted here too, since the plain form forwards it to FreePestInformation, which
// ignores it.
int32_t QX_STDCALL eqxDeallocatePestInformation_stdcall(PEST_INFORMATION* info) {
  return eqxDeallocatePestInformation(info);
}
int32_t QX_STDCALL eqxDeallocateDetailedPestInformation_stdcall(DETAILED_PEST_INFORMATION* info) {
  return eqxDeallocateDetailedPestInformation(info);
}
int32_t QX_STDCALL eqxVerifyDAT_stdcall(char* path) { return eqxVerifyDAT(path); }

PEST_INFORMATION* QX_STDCALL eqxFindPestByName_stdcall(char* name) { return eqxFindPestByName(name); }
PEST_INFORMATION* QX_STDCALL eqxFindPestByPVT_stdcall(uint32_t pvt) { return eqxFindPestByPVT(pvt); }

int32_t QX_STDCALL eqxLoadPestInfo_stdcall(void) { return eqxLoadPestInfo(); }
// Returns the plain form's value, with 0 when an exception is caught there.
int32_t QX_STDCALL eqxUnloadPestInfo_stdcall(void) { return eqxUnloadPestInfo(); }
int32_t QX_STDCALL eqxGetDetailedPestInformation_stdcall(int32_t pest_id, DETAILED_PEST_INFORMATION** out) {
  return eqxGetDetailedPestInformation(pest_id, out);
}
int32_t QX_STDCALL eqxGetDetailedPestInformationFromName_stdcall(char* name, DETAILED_PEST_INFORMATION** out) {
  return eqxGetDetailedPestInformationFromName(name, out);
}
DETAILED_PEST_INFORMATION* QX_STDCALL eqxGetDetailedPestInfoByIndex_stdcall(int32_t index) {
  return eqxGetDetailedPestInfoByIndex(index);
}

// A null result can come from the engine or from an exception caught in the plain form.
PEST_INFORMATION* QX_STDCALL eqxScanSingleFile_stdcall(char* path) { return eqxScanSingleFile(path); }
// Exported under its C++-decorated name.
PEST_INFORMATION* QX_STDCALL eqxScanBuffer_stdcall(char* data, uint32_t length) {
  return eqxScanBuffer(data, length);
}
// The stdcall form takes the stdcall form of the callback, in the same place.
int32_t QX_STDCALL eqxScanFileOrDirectory_stdcall(char* path, QxScanCallbackStdcall callback, int32_t user) {
  // A paused scan is resumed before this scan starts; the resume's result is discarded.
  eqxResumeScan();
  // nullptr fills the plain callback's slot and the caller's stdcall callback goes in the second,
  // so only the stdcall one is supplied.
  return eqxScanFileOrDirectory_Internal(path, nullptr, callback, user);
}
int32_t QX_STDCALL eqxSetFileMasks_stdcall(char* masks) { return eqxSetFileMasks(masks); }
int32_t QX_STDCALL eqxPauseScan_stdcall(void) { return eqxPauseScan(); }
int32_t QX_STDCALL eqxResumeScan_stdcall(void) { return eqxResumeScan(); }

int32_t QX_STDCALL eqxAddExclusion_stdcall(char* path) { return eqxAddExclusion(path); }
int32_t QX_STDCALL eqxRemoveExclusion_stdcall(char* path) { return eqxRemoveExclusion(path); }
// The returned text belongs to the exclusion list, as in the plain form, and is not freed by the
// caller.
char* QX_STDCALL eqxFindFirstExclusion_stdcall(void) { return eqxFindFirstExclusion(); }
char* QX_STDCALL eqxFindNextExclusion_stdcall(void) { return eqxFindNextExclusion(); }
int32_t QX_STDCALL eqxIsFileExcluded_stdcall(char* path) { return eqxIsFileExcluded(path); }
// The caller's buffer and size pass straight through; -1 comes back when the plain form's call
// throws.
int32_t QX_STDCALL eqxGetProcessFilename_stdcall(int32_t process_id, char* buffer, int32_t size) {
  return eqxGetProcessFilename(process_id, buffer, size);
}

}  // extern "C"
