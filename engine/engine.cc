/*
 * Carries out the engine's operations on its database, exclusion list, masks and DAT folder.
 * Initialize searches for the signature file, stores the folder it found as the DAT folder and
 * loads the database; only a successful load goes on to reload the exclusions, count the
 * initialisation, cache the largest file size and return to mode 0. Every scan-mode change
 * discards the decoded records and sets the size index for the new mode. The pest-information
 * calls go through the database's pest-information table, with LocatePestInfo as its locator, and
 * each search that runs rewrites the DAT folder under its own lock.
 */
#include "engine/engine.h"

#include <cstring>

#include "common/port/system.h"
#include "engine/database/dat_file_reader.h"
#include "engine/host_records.h"
#include "engine/scan/file_identification.h"

namespace qx::engine {

Engine::Engine() : Engine(Options{}) {}

Engine::Engine(const Options& options) : folders_(options.folders), database_(options.eviction) {}

void Engine::OnLibraryLoad() {
  async_.Open();  // without the semaphore, waiting consults this process's count
  Initialize();  // the result is the host's to learn from its own call
}

void Engine::OnLibraryUnload(bool process_exit) {
  database_.StopEviction(process_exit ? PeriodicThread::StopMode::kAbandon : PeriodicThread::StopMode::kUnload);
}

// --- life cycle ---------------------------------------------------------------

int32_t Engine::Initialize() {
  // The masks are reset before the search, so they are back at the defaults even when the load
  // fails.
  masks_.Set(kDefaultFileMasks);
  // The signature search starts from the folder FirstSignatureFolder picks from the current DAT
  // folder and the folder sources.
  const DataFileCandidate candidate =
      SearchDataFile(FirstSignatureFolder(dat_folder(), folders_), kSignatureFileName, folders_);
  // Stored before the load, so a failed load still leaves the DAT folder at the candidate's
  // folder.
  StoreDatFolder(candidate.folder);
  const int32_t code = database_.Load(candidate.path);
  if (code != kDatOk) return code;
  exclusions_.Reload();
  initialization_count_.fetch_add(1);
  largest_file_size_.store(database_.largest_file_size());
  // Besides storing mode 0, this switches the size index back on and calls Discard, as every mode
  // change does.
  SetScanMode(kScanModeNormal);
  return kDatOk;
}

int32_t Engine::InitializeMC() {
  // The mode is set first, so the load runs with the size index off; a successful Initialize then
  // returns to mode 0, a failed one leaves mode 1 in force.
  SetScanMode(kScanModeMemoryCheck);
  return Initialize();
}

int32_t Engine::Deinitialize() {
  // The count is never lowered here, so after one successful Initialize every later call passes
  // this check.
  if (initialization_count_.load() == 0) return kNotInitialized;
  // Takes one count off the pest-information table; a table loaded several times stays loaded.
  UnloadPestInfo();
  database_.Discard();
  return 0;
}

int32_t Engine::SetScanMode(int32_t mode) {
  scan_mode_.store(mode);
  database_.SetSizeIndexOff(mode == kScanModeMemoryCheck);
  database_.Discard();
  return 1;
}

void Engine::SetDatFolder(const char* folder) { StoreDatFolder(folder != nullptr ? folder : ""); }

int32_t Engine::GetDatFolder(char* buffer, int32_t size) const {
  const std::string folder = dat_folder();
  // size must leave room for the terminator: the folder "abc/" (4 characters) needs size 5 or
  // more.
  if (folder.empty() || buffer == nullptr || size <= 0 || static_cast<size_t>(size) <= folder.size()) return 0;
  std::memcpy(buffer, folder.c_str(), folder.size() + 1);
  return 1;
}

int32_t Engine::VerifyDat(const char* path) const {
  return VerifyDatFile(path != nullptr ? path : "");
}

std::string Engine::dat_folder() const {
  std::lock_guard<std::mutex> lock(dat_folder_mutex_);
  return dat_folder_;
}

void Engine::StoreDatFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(dat_folder_mutex_);
  dat_folder_ = folder;
}

// --- lookups ------------------------------------------------------------------

PEST_INFORMATION* Engine::FindPestByName(const char* name) {
  PEST_MATCH match;
  if (name == nullptr || !database_.FindByName(name, &match)) return nullptr;
  PEST_INFORMATION* info = NewPestInformation("", name);  // the caller's text, not the record's
  if (info == nullptr) return nullptr;
  info->pestId = match.pestId;
  // Only the name lookup copies the file size; FindPestByPvt leaves it as NewPestInformation set
  // it.
  info->pvt = match.pvt;
  info->fileSize = match.fileSize;
  return info;
}

PEST_INFORMATION* Engine::FindPestByPvt(uint32_t pvt) {
  PEST_MATCH match;
  if (!database_.FindByPvt(pvt, &match)) return nullptr;
  PEST_INFORMATION* info = NewPestInformation("", match.name);
  if (info == nullptr) return nullptr;
  info->pestId = match.pestId;
  info->pvt = match.pvt;
  return info;
}

uint8_t Engine::Efpi2(uint32_t file_crc, uint32_t /*ignored2*/, uint32_t /*ignored3*/, uint32_t image_crc,
                      PEST_MATCH* match) {
  PEST_MATCH found;
  // The two middle arguments play no part; match is written only when a record matched.
  if (!database_.MatchChecksums(file_crc, image_crc, &found)) return 0;
  if (match != nullptr) *match = found;
  return 1;
}

// --- pest information ---------------------------------------------------------

std::string Engine::LocatePestInfo() {
  // Starts from FirstPestInfoFolder, not from the DAT folder, and stores the candidate's folder
  // each time the locator runs.
  const DataFileCandidate candidate =
      SearchDataFile(FirstPestInfoFolder(folders_), kPestInfoFileName, folders_);
  StoreDatFolder(candidate.folder);
  return candidate.path;
}

int32_t Engine::LoadPestInfo() {
  // The locator runs only when the table's loaded flag is clear.
  return database_.pest_info().Load([this] { return LocatePestInfo(); });
}

int32_t Engine::UnloadPestInfo() { return database_.pest_info().Unload(); }

int32_t Engine::GetDetailedPestInformation(int32_t pest_id, DETAILED_PEST_INFORMATION** out) {
  DETAILED_PEST_INFORMATION* info = nullptr;
  const int32_t code = database_.pest_info().VisitById(
      pest_id, [this] { return LocatePestInfo(); },
      [&info](const PestInfoEntry& entry) { info = NewDetailedPestInformation(entry); });
  if (code != 0) return code;
  if (info == nullptr) return kDatOutOfMemory;
  if (out != nullptr) {
    *out = info;
  } else {
    FreeDetailedPestInformation(info);
  }
  return 0;
}

int32_t Engine::GetDetailedPestInformationFromName(const char* name, DETAILED_PEST_INFORMATION** out) {
  PEST_MATCH match;
  // An unknown name returns kNoSuchPest, the same 10 the table returns for an unknown id.
  if (name == nullptr || !database_.FindByName(name, &match)) return kNoSuchPest;
  return GetDetailedPestInformation(match.pestId, out);
}

DETAILED_PEST_INFORMATION* Engine::GetDetailedPestInfoByIndex(int32_t index) {
  DETAILED_PEST_INFORMATION* info = nullptr;
  // The result is dropped: a null return stands for both an index out of range and no entries
  // present, and this call never loads the table.
  database_.pest_info().VisitByIndex(
      index, [&info](const PestInfoEntry& entry) { info = NewDetailedPestInformation(entry); });
  return info;
}

// --- identification and masks ---------------------------------------------------

PEST_INFORMATION* Engine::ScanSingleFile(const char* path) {
  if (path == nullptr) return nullptr;
  return IdentifyFile(database_, exclusions_, path);
}

PEST_INFORMATION* Engine::ScanBuffer(const char* data, uint32_t length) {
  return IdentifyBuffer(database_, reinterpret_cast<const uint8_t*>(data), length);
}

int32_t Engine::SetFileMasks(const char* masks) { return masks_.Set(masks); }

}  // namespace qx::engine
