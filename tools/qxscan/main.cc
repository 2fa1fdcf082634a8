// qxscan: scans files, folders and ZIP archives for known pests through the
// scan host, and reports what it finds, what it could not examine and what
// the exclusion list kept out.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/format/pest_file.h"
#include "common/port/console.h"
#include "common/port/file_system.h"
#include "host/qxserver.h"
#include "tools/qxscan/exclusion_path.h"
#include "tools/qxscan/options.h"
#include "tools/qxscan/pest_texts.h"
#include "tools/qxscan/progress.h"
#include "tools/qxscan/report.h"
#include "tools/qxscan/scan_system.h"

namespace qx::qxscan {
namespace {

constexpr int kExitClean = 0;
constexpr int kExitFound = 1;
constexpr int kExitIncomplete = 2;  // also errors
constexpr char kVersion[] = "qxscan 0.2.0";

// The walk's callback gets a 32-bit user value, too small for a pointer on
// 64-bit builds: the one scan of this program is reached through here.
struct ScanSession {
  // Guards reporter and progress: the scanning thread reports, and the main
  // thread writes the summary of an interrupted scan.
  std::timed_mutex lock;
  Reporter* reporter = nullptr;
  Progress* progress = nullptr;
  bool want_texts = false;
  // Texts read from --db's QXINFO.DAT; empty: ask the engine.
  std::map<int32_t, PestTexts> local_texts;
  // The object being reported, used again for every object (under lock):
  // its names keep their room, so reporting an object costs no allocation
  // once the first few have been through.
  ScannedObject object;
};
ScanSession* g_session = nullptr;

// The names of the last QX_EVENT_OBJECT of each scanning thread, which the
// engine sends immediately before the callback for the same object. One
// slot per thread, kept and reused (the walk sends everything on one
// thread): no allocation per object once the names fit. Kept in a vector
// rather than in a thread_local object: MinGW's static runtime frees
// thread_local objects with destructors wrongly at thread exit.
struct ChainSlot {
  std::thread::id thread;
  NameChain chain;
  bool full = false;
  // The names of this thread's last "not scanned" or "excluded" event, until
  // the next object.
  NameChain skipped;
  bool has_skipped = false;
};
std::mutex g_chains_lock;
std::vector<ChainSlot> g_object_chains;

// What was joined before the scan root being scanned (ScanRootPath), which
// the report leaves out of every path under it: names appear as given on
// the command line. Set between roots only.
std::string g_shown_prefix;

// A path from the engine as the report shows it.
std::string_view Shown(const char* text) {
  if (text == nullptr) return std::string_view();
  const size_t n = g_shown_prefix.size();
  if (n != 0 && std::strncmp(text, g_shown_prefix.c_str(), n) == 0) return std::string_view(text + n);
  return std::string_view(text);
}

// This thread's slot; the caller holds g_chains_lock.
ChainSlot* OwnSlot() {
  const std::thread::id self = std::this_thread::get_id();
  for (ChainSlot& candidate : g_object_chains) {
    if (candidate.thread == self) return &candidate;
  }
  g_object_chains.emplace_back();
  g_object_chains.back().thread = self;
  return &g_object_chains.back();
}

void KeepSkippedChain(const NameChain& chain) {
  std::lock_guard<std::mutex> hold(g_chains_lock);
  ChainSlot* slot = OwnSlot();
  slot->skipped = chain;
  slot->has_skipped = true;
}

// Whether this thread's last skip named exactly `chain`; forgotten either
// way.
bool TakeSkipped(const NameChain& chain) {
  std::lock_guard<std::mutex> hold(g_chains_lock);
  ChainSlot* slot = OwnSlot();
  const bool same = slot->has_skipped && slot->skipped == chain;
  slot->has_skipped = false;
  return same;
}

void KeepObjectChain(const QX_SCAN_EVENT& event) {
  std::lock_guard<std::mutex> hold(g_chains_lock);
  ChainSlot* slot = OwnSlot();
  slot->chain.resize(static_cast<size_t>(event.chainLength));
  for (int32_t i = 0; i < event.chainLength; ++i) {
    if (i == 0) {
      slot->chain[0].assign(Shown(event.chain[0]));
    } else {
      slot->chain[static_cast<size_t>(i)].assign(event.chain[i] != nullptr ? event.chain[i] : "");
    }
  }
  slot->full = true;
}

// Whether names, joined with "|", are exactly text.
bool JoinsTo(const NameChain& names, std::string_view text) {
  size_t at = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) {
      if (at >= text.size() || text[at] != '|') return false;
      ++at;
    }
    if (text.compare(at, names[i].size(), names[i]) != 0) return false;
    at += names[i].size();
  }
  return at == text.size();
}

// The chain kept for this thread when it names `reported` (copied into
// *chain), forgotten at once either way.
bool TakeObjectChain(std::string_view reported, NameChain* chain) {
  std::lock_guard<std::mutex> hold(g_chains_lock);
  ChainSlot* slot = OwnSlot();
  if (!slot->full) return false;
  slot->full = false;
  if (slot->chain.empty() || !JoinsTo(slot->chain, reported)) return false;
  *chain = slot->chain;
  return true;
}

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

void QX_CDECL OnScanEvent(const QX_SCAN_EVENT* event) {
  ScanSession* session = g_session;
  if (session == nullptr || event->chainLength < 1 || event->chain == nullptr) return;
  if (event->kind == QX_EVENT_OBJECT) {
    KeepObjectChain(*event);
    return;
  }
  NameChain chain;
  chain.reserve(static_cast<size_t>(event->chainLength));
  chain.emplace_back(Shown(event->chain[0]));
  for (int32_t i = 1; i < event->chainLength; ++i) chain.push_back(TextOrEmpty(event->chain[i]));
  switch (event->kind) {
    case QX_EVENT_NOT_SCANNED: {
      KeepSkippedChain(chain);
      std::lock_guard<std::timed_mutex> hold(session->lock);
      session->progress->Finish();
      session->reporter->NotScanned(chain, event->reason, TextOrEmpty(event->detail));
      return;
    }
    case QX_EVENT_EXCLUDED: {
      KeepSkippedChain(chain);
      std::lock_guard<std::timed_mutex> hold(session->lock);
      session->reporter->Excluded(chain);
      return;
    }
    default:
      return;
  }
}

int32_t QX_CDECL OnScanned(char* path, int32_t found, PEST_INFORMATION* info, int32_t /*user*/) {
  ScanSession& session = *g_session;
  const std::string_view reported = Shown(path);
  std::lock_guard<std::timed_mutex> hold(session.lock);
  ScannedObject& object = session.object;
  // Archive membership comes from the event's chain only, never from a "|"
  // in the path: a disk file may be named "x.zip|evil.exe". Without a
  // matching event the object is the file on disk that the path names.
  if (!TakeObjectChain(reported, &object.chain)) {
    object.chain.resize(1);
    object.chain[0].assign(reported);
  }
  object.skipped = TakeSkipped(object.chain);
  object.found = found != 0 && info != nullptr;
  object.pest_id = object.found ? info->pestId : 0;
  object.pvt = object.found ? info->pvt : 0;
  object.name.assign(object.found && info->name != nullptr ? info->name : "");
  object.size_matches = object.found && info->sizeMatches == 1;
  object.signature_size = object.found ? info->fileSize : 0;
  object.have_texts = object.found && session.want_texts && FetchTexts(session, object.pest_id, &object.texts);
  if (info != nullptr) qxDeallocatePestInformation(info);
  session.reporter->Object(object);
  session.progress->Tick(reported, session.reporter->objects());
  return 1;
}

// Applies the exclusion commands; false when one failed or was refused.
bool ManageExclusions(const Options& options) {
  bool ok = true;
  std::string current;
  if (!options.add_exclusions.empty() && !CurrentFolder(&current)) {
    std::cerr << "qxscan: cannot read the current folder to complete the exclusion paths\n";
    return false;
  }
  for (const std::string& given : options.add_exclusions) {
    std::string path;
    std::string problem;
    if (!NormalizeExclusionPath(given, current, NativePathStyle(), &path, &problem)) {
      std::cerr << "qxscan: --add-exclusion: " << problem << "\n";
      ok = false;
    } else if (qxAddExclusion(path.c_str()) != 1) {
      std::cerr << "qxscan: cannot add " << path << " to the exclusion list\n";
      ok = false;
    }
  }
  for (const std::string& given : options.remove_exclusions) {
    // As stored first; then as --add-exclusion would have stored it.
    bool removed = qxRemoveExclusion(given.c_str()) == 1;
    std::string path;
    std::string problem;
    if (!removed && (!current.empty() || CurrentFolder(&current)) &&
        NormalizeExclusionPath(given, current, NativePathStyle(), &path, &problem)) {
      removed = qxRemoveExclusion(path.c_str()) == 1;
    }
    if (!removed) {
      std::cerr << "qxscan: " << given << " is not on the exclusion list\n";
      ok = false;
    }
  }
  if (options.list_exclusions) {
    for (const char* entry = qxFindFirstExclusion(); entry != nullptr; entry = qxFindNextExclusion()) {
      std::cout << ListedExclusion(entry, NativePathStyle()) << "\n";
    }
  }
  return ok;
}

// --threads, or one per core.
uint32_t ScanThreads(const Options& options) {
  if (options.threads != 0) return options.threads;
  const unsigned cores = std::thread::hardware_concurrency();
  return cores < 1 ? 1 : cores > kMaxThreads ? kMaxThreads : cores;
}

std::string WithoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  return path;
}

// Selects the database folder and starts the engine. False, with the
// message written, when the engine cannot be used.
bool StartEngine(const Options& options) {
  if (!options.db_folder.empty()) {
    if (GetPathKind(options.db_folder) != PathKind::kFolder) {
      std::cerr << "qxscan: --db " << options.db_folder << ": no such folder\n";
      return false;
    }
    // The engine would look in other folders when this one lacks the file;
    // a folder named on the command line is the only one to use.
    const std::string file = WithoutTrailingSeparators(options.db_folder) + port::kPathSeparator + "QXFILE.DAT";
    port::File probe;
    if (GetPathKind(file) != PathKind::kFile || !probe.Open(file, port::Access::kRead, port::kShareAll,
                                                            port::Disposition::kOpenExisting)) {
      std::cerr << "qxscan: --db " << options.db_folder << ": this folder holds no readable QXFILE.DAT\n";
      return false;
    }
    qxSetDATFolder(options.db_folder.c_str());
  }
  const int32_t code = qxServerInitialize();
  std::vector<char> folder(4096, '\0');
  const std::string used =
      qxGetDATFolder(folder.data(), static_cast<int32_t>(folder.size())) ? folder.data() : std::string();
  if (code == QX_RESULT_NO_ENGINE) {
    std::cerr << "qxscan: the engine library cannot be loaded (code " << code << ")\n";
    return false;
  }
  if (code != 0) {
    const std::string where = !options.db_folder.empty() ? options.db_folder : !used.empty() ? used : "?";
    std::cerr << "qxscan: cannot load the signature database QXFILE.DAT from " << where << " (code " << code
              << ": " << DatCodeMeaning(code) << ")\n";
    return false;
  }
  if (!options.db_folder.empty() &&
      WithoutTrailingSeparators(used) != WithoutTrailingSeparators(options.db_folder)) {
    std::cerr << "qxscan: --db " << options.db_folder << ": the engine loaded QXFILE.DAT from " << used
              << " instead\n";
    return false;
  }
  return true;
}

// Refuses command-line paths that are neither a regular file nor a folder.
bool CheckPaths(const Options& options, Reporter* reporter) {
  bool ok = true;
  for (const std::string& path : options.paths) {
    switch (GetPathKind(path)) {
      case PathKind::kFile:
      case PathKind::kFolder:
        break;
      case PathKind::kMissing:
        reporter->Error(path, "no such file or folder");
        ok = false;
        break;
      case PathKind::kOther:
        reporter->Error(path, "not a regular file or folder (a device, FIFO or socket is never scanned)");
        ok = false;
        break;
    }
  }
  return ok;
}

// Ends the process after an interrupt: the summary (marked as interrupted)
// when the report is free within a moment, then the interrupt's status.
// The scanning thread is still running and is not waited for; the engine's
// temporary files do not outlive the process.
[[noreturn]] void EndInterrupted(ScanSession* session, Progress* progress, double seconds) {
  if (session->lock.try_lock_for(std::chrono::seconds(1))) {
    // Kept locked: the scanning thread must not write after the summary.
    progress->Finish();
    session->reporter->Summary(seconds, true);
  }
  std::cout.flush();
  std::cerr << "qxscan: interrupted\n";
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(InterruptedExitStatus());
}

int Run(const Options& options) {
  const OutputFormat format = options.json ? OutputFormat::kJson : OutputFormat::kText;
  Reporter reporter(std::cout, std::cerr, format, options.verbose, options.quiet, NativeNameEncoding());

  std::string problem;
  if (options.have_masks && !CheckMaskList(options.masks, &problem)) {
    std::cerr << "qxscan: " << problem << "\n";
    return kExitIncomplete;
  }
  if (!CheckPaths(options, &reporter)) return kExitIncomplete;
  if (!StartEngine(options)) return kExitIncomplete;
  if (options.have_masks && qxSetFileMasks(options.masks.c_str()) <= 0) {
    std::cerr << "qxscan: --masks: the engine refuses the mask list \"" << options.masks << "\"\n";
    return kExitIncomplete;
  }
  qxSetScanLimits(&options.limits);
  qxSetScanWorkers(static_cast<int32_t>(ScanThreads(options)));
  if (ManagesExclusions(options)) {
    const bool managed = ManageExclusions(options);
    if (!managed) return kExitIncomplete;
    if (options.paths.empty()) return kExitClean;
  }

  ScanSession session;
  session.reporter = &reporter;
  bool engine_texts = false;
  if (options.info) {
    if (!options.db_folder.empty()) {
      const std::string info = WithoutTrailingSeparators(options.db_folder) + port::kPathSeparator + "QXINFO.DAT";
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
  qxSetScanEventHandler(&OnScanEvent);

  // Relative paths are scanned from the current folder's path, so that the
  // exclusion list (absolute paths) applies to what is under them; without
  // it they are scanned as given.
  std::string current;
  if (!CurrentFolder(&current)) current.clear();

  // The scan runs on a thread of its own so that the main thread can answer
  // an interrupt at once, whatever the engine is busy with.
  CatchInterrupts();
  std::mutex done_lock;
  std::condition_variable done_signal;
  bool done = false;
  const auto start = std::chrono::steady_clock::now();
  std::thread worker;
  {
    InterruptsHeldOff held;
    worker = std::thread([&] {
      for (const std::string& path : options.paths) {
        if (Interrupted()) break;
        const std::string scanned = ScanRootPath(path, current, NativePathStyle());
        g_shown_prefix = ShownPrefix(path, scanned);
        if (qxScanFileOrDirectory(scanned.c_str(), &OnScanned, 0) < 0) {
          std::lock_guard<std::timed_mutex> hold(session.lock);
          progress.Finish();
          reporter.Error(path, "the engine is not initialised");
        }
      }
      std::lock_guard<std::mutex> lock(done_lock);
      done = true;
      done_signal.notify_all();
    });
  }
  {
    std::unique_lock<std::mutex> lock(done_lock);
    while (!done && !Interrupted()) done_signal.wait_for(lock, std::chrono::milliseconds(50));
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (Interrupted()) EndInterrupted(&session, &progress, seconds);
  worker.join();

  qxSetScanEventHandler(nullptr);
  progress.Finish();
  reporter.Summary(seconds, false);
  g_session = nullptr;
  if (engine_texts) qxUnloadPestInfo();

  if (reporter.errors() > 0) return kExitIncomplete;
  if (reporter.detections() > 0) return kExitFound;
  return reporter.not_scanned() > 0 ? kExitIncomplete : kExitClean;
}

}  // namespace
}  // namespace qx::qxscan

int main(int argc, char** argv) {
  using namespace qx::qxscan;
  Options options;
  std::string error;
  std::vector<std::string> arguments;
  if (!ProgramArguments(argc, argv, &arguments, &error)) {
    std::cerr << "qxscan: " << error << "\n";
    return kExitIncomplete;
  }
  if (!ParseOptions(arguments, &options, &error)) {
    std::cerr << "qxscan: " << error << "\n" << "Try 'qxscan --help'.\n";
    return kExitIncomplete;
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
    return kExitIncomplete;
  }
}
