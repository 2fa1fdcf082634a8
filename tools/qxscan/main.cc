// qxscan: scans files, folders and ZIP archives for known pests through the
// scan host, and reports what it finds.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "common/format/pest_file.h"
#include "common/port/console.h"
#include "common/port/file_system.h"
#include "host/qxserver.h"
#include "tools/qxscan/options.h"
#include "tools/qxscan/pest_texts.h"
#include "tools/qxscan/progress.h"
#include "tools/qxscan/report.h"

namespace qx::qxscan {
namespace {

constexpr int kExitClean = 0;
constexpr int kExitFound = 1;
constexpr int kExitError = 2;
constexpr char kVersion[] = "qxscan 0.1.0";

// The walk's callback gets a 32-bit user value, too small for a pointer on
// 64-bit builds: the one scan of this program is reached through here.
struct ScanSession {
  Reporter* reporter;
  Progress* progress;
  bool want_texts;
  // Texts read from --db's QXINFO.DAT; empty: ask the engine.
  std::map<int32_t, PestTexts> local_texts;
};
ScanSession* g_session = nullptr;

std::string TextOrEmpty(const char* text) { return text != nullptr ? text : ""; }

bool FetchTexts(const ScanSession& session, int32_t pest_id, PestTexts* texts) {
  if (!session.local_texts.empty()) {
    const auto it = session.local_texts.find(pest_id);
    if (it == session.local_texts.end()) return false;
    *texts = it->second;
    return true;
  }
  DETAILED_PEST_INFORMATION* detail = nullptr;
  if (qxGetDetailedPestInformation(pest_id, &detail) != 0 || detail == nullptr) return false;
  texts->category = TextOrEmpty(detail->category);
  texts->description = TextOrEmpty(detail->description);
  texts->author = TextOrEmpty(detail->author);
  texts->release_date = TextOrEmpty(detail->releaseDate);
  qxDeallocateDetailedPestInformation(detail);
  return true;
}

int32_t OnScanned(char* path, int32_t found, PEST_INFORMATION* info, int32_t /*user*/) {
  ScanSession& session = *g_session;
  ScannedObject object;
  object.path = TextOrEmpty(path);
  if (found != 0 && info != nullptr) {
    object.found = true;
    object.pest_id = info->pestId;
    object.pvt = info->pvt;
    object.name = TextOrEmpty(info->name);
    object.size_matches = info->sizeMatches == 1;
    object.signature_size = info->fileSize;
    if (session.want_texts) object.have_texts = FetchTexts(session, object.pest_id, &object.texts);
  }
  if (info != nullptr) qxDeallocatePestInformation(info);
  session.reporter->Object(object);
  session.progress->Tick(object.path, session.reporter->objects());
  return 1;
}

// Applies the exclusion commands; false when one failed.
bool ManageExclusions(const Options& options) {
  bool ok = true;
  for (const std::string& path : options.add_exclusions) {
    if (qxAddExclusion(path.c_str()) != 1) {
      std::cerr << "qxscan: cannot add " << path << " to the exclusion list\n";
      ok = false;
    }
  }
  for (const std::string& path : options.remove_exclusions) {
    if (qxRemoveExclusion(path.c_str()) != 1) {
      std::cerr << "qxscan: " << path << " is not on the exclusion list\n";
      ok = false;
    }
  }
  if (options.list_exclusions) {
    for (const char* entry = qxFindFirstExclusion(); entry != nullptr; entry = qxFindNextExclusion()) {
      std::cout << entry << "\n";
    }
  }
  return ok;
}

int Run(const Options& options) {
  const OutputFormat format = options.json ? OutputFormat::kJson : OutputFormat::kText;
  Reporter reporter(std::cout, std::cerr, format, options.verbose, options.quiet);

  if (!options.db_folder.empty()) {
    port::PathAttributes attributes;
    if (!port::GetPathAttributes(options.db_folder, &attributes) || !attributes.is_directory) {
      std::cerr << "qxscan: " << options.db_folder << ": no such folder\n";
      return kExitError;
    }
    qxSetDATFolder(options.db_folder.c_str());
  }
  const int32_t code = qxServerInitialize();
  if (code != 0) {
    std::vector<char> folder(4096, '\0');
    const std::string where = qxGetDATFolder(folder.data(), static_cast<int32_t>(folder.size())) ? folder.data() : "?";
    std::cerr << "qxscan: cannot load the signature database QXFILE.DAT from " << where << " (code " << code
              << ": " << DatCodeMeaning(code) << ")\n";
    return kExitError;
  }
  if (options.have_masks) {
    qxSetFileMasks(options.masks.c_str());
  }
  if (ManagesExclusions(options)) {
    const bool managed = ManageExclusions(options);
    if (options.paths.empty()) return managed ? kExitClean : kExitError;
    if (!managed) return kExitError;
  }

  ScanSession session{&reporter, nullptr, false, {}};
  bool engine_texts = false;
  if (options.info) {
    if (!options.db_folder.empty()) {
      const std::string info = options.db_folder + port::kPathSeparator + "QXINFO.DAT";
      const int32_t info_code = LoadPestTexts(info, &session.local_texts);
      if (info_code != 0) {
        std::cerr << "qxscan: " << info << ": pest information not available (code " << info_code << ": "
                  << DatCodeMeaning(info_code) << ")\n";
      }
      session.want_texts = !session.local_texts.empty();
    } else {
      engine_texts = qxLoadPestInfo() == 0;
      session.want_texts = engine_texts;
      if (!engine_texts) std::cerr << "qxscan: pest information (QXINFO.DAT) is not available\n";
    }
  }

  const bool show_progress = !options.quiet && !options.json && port::IsTerminal(port::StandardStream::kError);
  Progress progress(std::cerr, show_progress);
  session.progress = &progress;
  g_session = &session;

  const auto start = std::chrono::steady_clock::now();
  for (const std::string& path : options.paths) {
    port::PathAttributes attributes;
    if (!port::GetPathAttributes(path, &attributes)) {
      progress.Finish();
      reporter.Error(path, "no such file or folder");
      continue;
    }
    if (qxScanFileOrDirectory(path.c_str(), &OnScanned, 0) < 0) {
      progress.Finish();
      reporter.Error(path, "the engine is not initialised");
    }
  }
  progress.Finish();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  reporter.Summary(seconds);
  g_session = nullptr;
  if (engine_texts) qxUnloadPestInfo();

  if (reporter.errors() > 0) return kExitError;
  return reporter.detections() > 0 ? kExitFound : kExitClean;
}

}  // namespace
}  // namespace qx::qxscan

int main(int argc, char** argv) {
  using namespace qx::qxscan;
  Options options;
  std::string error;
  if (!ParseOptions(std::vector<std::string>(argv + 1, argv + argc), &options, &error)) {
    std::cerr << "qxscan: " << error << "\n" << "Try 'qxscan --help'.\n";
    return kExitError;
  }
  if (options.help) {
    std::cout << UsageText();
    return kExitClean;
  }
  if (options.version) {
    std::cout << kVersion << "\n";
    return kExitClean;
  }
  try {
    return Run(options);
  } catch (const std::exception& e) {
    std::cerr << "qxscan: " << e.what() << "\n";
    return kExitError;
  }
}
