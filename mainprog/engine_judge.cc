/*
 * Implements PestJudge over the scan host's C interface. Start initialises the host once and
 * remembers a failure with its text, so later calls answer the same way without retrying. The
 * destructor shuts the host down only after a successful start. Judge and Scan convert UTF-8 paths
 * to the engine's 8-bit form and give up on paths that have none. Scan reaches its callbacks
 * through g_sink, which is set under its mutex for one qxScanFileOrDirectory call and cleared
 * afterwards.
 */
#include "mainprog/engine_judge.h"

#include <mutex>

#include "common/port/file_system.h"
#include "common/port/text.h"
#include "host/qxserver.h"

namespace qx::mainprog {
namespace {

// The engine's 8-bit interfaces take paths of at most this many bytes.
constexpr size_t kMaxAnsiPath = 259;

// The scan callback and the event handler are plain functions: the one scan
// of this program reaches its callbacks through here.
struct ScanSink {
  std::mutex lock;
  // Points at the caller's std::function and is valid only while Scan runs; outside a scan both
  // pointers are null, so any callback does nothing.
  const std::function<void(const std::string&, const std::string&)>* found = nullptr;
  const std::function<void(const std::string&, const std::string&)>* unexamined = nullptr;
};
ScanSink g_sink;

const char* ReasonText(int32_t reason) {
  switch (reason) {
    case QX_REASON_UNREADABLE_FILE:
      return "unreadable";
    case QX_REASON_UNREADABLE_FOLDER:
      return "folder cannot be listed";
    case QX_REASON_PATH_TOO_LONG:
      return "path too long";
    case QX_REASON_SPECIAL_FILE:
      return "not a regular file";
    default:
      return "not fully examined";
  }
}

// Only not-scanned events that carry a chain are reported. The chain's parts are converted to
// UTF-8 and joined with "|", so parts a, b, c give a|b|c, and a null part counts as empty.
void QX_CDECL OnEvent(const QX_SCAN_EVENT* event) {
  if (event == nullptr || event->kind != QX_EVENT_NOT_SCANNED || event->chainLength < 1 || event->chain == nullptr) {
    return;
  }
  std::string name;
  for (int32_t i = 0; i < event->chainLength; ++i) {
    const char* part = event->chain[i];
    name += (i > 0 ? "|" : "") + port::AnsiToUtf8(part != nullptr ? part : "");
  }
  std::lock_guard<std::mutex> hold(g_sink.lock);
  if (g_sink.unexamined != nullptr) (*g_sink.unexamined)(name, ReasonText(event->reason));
}

// Frees the pest information for every call, found or not, and returns 1 whatever the file held.
int32_t QX_CDECL OnScanned(char* path, int32_t found, PEST_INFORMATION* info, int32_t /*user*/) {
  if (found != 0 && info != nullptr) {
    const std::string name = port::AnsiToUtf8(info->name != nullptr ? info->name : "");
    const std::string where = port::AnsiToUtf8(path != nullptr ? path : "");
    std::lock_guard<std::mutex> hold(g_sink.lock);
    if (g_sink.found != nullptr) (*g_sink.found)(where, name);
  }
  if (info != nullptr) qxDeallocatePestInformation(info);
  return 1;
}

}  // namespace

EngineJudge::~EngineJudge() {
  if (started_) qxServerDeinitialize();
}

bool EngineJudge::Start(std::string* problem) {
  if (started_) return true;
  if (start_failed_) {
    *problem = problem_;
    return false;
  }
  const int32_t code = qxServerInitialize();
  if (code == 0) {
    started_ = true;
    return true;
  }
  start_failed_ = true;
  // Maps the host's result code to a reason; any code not named here keeps its number in the text.
  problem_ = code == QX_RESULT_NO_ENGINE ? "the engine library cannot be loaded"
             : code == 2                 ? "QXFILE.DAT cannot be found"
             : code == 3 || code == 6    ? "QXFILE.DAT is corrupt"
             : code == 4                 ? "QXFILE.DAT is not compatible"
                                         : "the data files cannot be loaded (code " + std::to_string(code) + ")";
  *problem = problem_;
  return false;
}

PestJudge::Verdict EngineJudge::Judge(const std::string& path, std::string* pest_name) {
  std::string ansi;
  // A path with no usable 8-bit form is never passed to the engine altered, so it counts as
  // unexamined.
  if (!port::AnsiPathFor(path, kMaxAnsiPath, &ansi)) return Verdict::kUnexamined;
  // The engine answers "no pest" for a file it cannot read, too: such a
  // file is unexamined, not clean.
  port::File probe;
  if (!probe.Open(path, port::Access::kRead, port::kShareAll, port::Disposition::kOpenExisting)) {
    return Verdict::kUnexamined;
  }
  // Only the open is tested; the handle is closed before the engine opens the file itself.
  probe.Close();
  PEST_INFORMATION* info = qxScanSingleFile(ansi.c_str());
  // A null result is the engine's answer of no pest.
  if (info == nullptr) return Verdict::kClean;
  *pest_name = port::AnsiToUtf8(info->name != nullptr ? info->name : "");
  qxDeallocatePestInformation(info);
  return Verdict::kPest;
}

bool EngineJudge::KnowsPest(const std::string& name) {
  std::string ansi;
  // A name with no ANSI form is treated as unknown to the engine.
  if (!port::Utf8ToAnsi(name, &ansi)) return false;
  PEST_INFORMATION* info = qxFindPestByName(ansi.c_str());
  if (info == nullptr) return false;
  qxDeallocatePestInformation(info);
  return true;
}

bool EngineJudge::Scan(const std::string& path,
                       const std::function<void(const std::string&, const std::string&)>& found,
                       const std::function<void(const std::string&, const std::string&)>& unexamined) {
  std::string ansi;
  if (!port::AnsiPathFor(path, kMaxAnsiPath, &ansi)) return false;
  {
    std::lock_guard<std::mutex> hold(g_sink.lock);
    g_sink.found = &found;
    g_sink.unexamined = &unexamined;
  }
  qxSetScanEventHandler(&OnEvent);
  // Both callbacks run inside this call; removing the handler right after keeps later events away
  // from OnEvent.
  const int32_t reported = qxScanFileOrDirectory(ansi.c_str(), &OnScanned, 0);
  qxSetScanEventHandler(nullptr);
  std::lock_guard<std::mutex> hold(g_sink.lock);
  g_sink.found = nullptr;
  g_sink.unexamined = nullptr;
  // A negative result means the scan did not run; detections and unexamined files arrive only
  // through the callbacks.
  return reported >= 0;
}

}  // namespace qx::mainprog
