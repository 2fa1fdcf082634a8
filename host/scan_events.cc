// The host's side of scan events and limits: one handler and one set of
// limits per process, both replaced atomically so scans on other threads
// always see a whole value.
#include <atomic>
#include <mutex>

#include "host/qxserver.h"

namespace {

std::atomic<QxScanEventHandler> g_handler{nullptr};

std::mutex g_limits_lock;
QX_SCAN_LIMITS g_limits{QX_DEFAULT_MAX_SCAN_BYTES, QX_DEFAULT_MAX_FILE_BYTES, QX_DEFAULT_MAX_FILES,
                        QX_DEFAULT_MAX_RECURSION};

std::atomic<int32_t> g_workers{1};

}  // namespace

extern "C" {

void QX_CDECL HostScanEvent(const QX_SCAN_EVENT* event) {
  const QxScanEventHandler handler = g_handler.load();
  if (handler == nullptr || event == nullptr) return;
  try {
    handler(event);
  } catch (...) {
    // A handler's failure must not unwind through the engine.
  }
}

void QX_CDECL HostGetScanLimits(QX_SCAN_LIMITS* limits) {
  if (limits == nullptr) return;
  std::lock_guard<std::mutex> lock(g_limits_lock);
  *limits = g_limits;
}

int32_t QX_CDECL HostScanWorkers(void) { return g_workers.load(); }

void QX_CDECL qxSetScanEventHandler(QxScanEventHandler handler) { g_handler.store(handler); }

int32_t QX_CDECL qxSetScanLimits(const QX_SCAN_LIMITS* limits) {
  std::lock_guard<std::mutex> lock(g_limits_lock);
  if (limits == nullptr) {
    g_limits = QX_SCAN_LIMITS{QX_DEFAULT_MAX_SCAN_BYTES, QX_DEFAULT_MAX_FILE_BYTES, QX_DEFAULT_MAX_FILES,
                              QX_DEFAULT_MAX_RECURSION};
  } else {
    g_limits = *limits;
  }
  return 1;
}

void QX_CDECL qxGetScanLimits(QX_SCAN_LIMITS* limits) { HostGetScanLimits(limits); }

int32_t QX_CDECL qxSetScanWorkers(int32_t workers) {
  const int32_t set = workers < 1 ? 1 : workers > QX_MAX_SCAN_WORKERS ? QX_MAX_SCAN_WORKERS : workers;
  g_workers.store(set);
  return set;
}

}  // extern "C"
