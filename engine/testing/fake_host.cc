#include "engine/testing/fake_host.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "engine/host_api.h"

namespace qx::engine::testing {
namespace {

std::atomic<int64_t> live_blocks{0};
std::atomic<int> countdown{-1};  // allocations left before the failing one

}  // namespace

int64_t LiveHostBlocks() { return live_blocks.load(); }

void FailHostAllocationAfter(int successes) { countdown.store(successes); }

}  // namespace qx::engine::testing

using qx::engine::testing::kFreshBlockByte;

extern "C" void* HostAlloc(size_t size) {
  namespace t = qx::engine::testing;
  const int left = t::countdown.load();
  if (left == 0) {
    t::countdown.store(-1);
    return nullptr;
  }
  if (left > 0) t::countdown.store(left - 1);
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) std::abort();
  std::memset(block, kFreshBlockByte, size);
  t::live_blocks.fetch_add(1);
  return block;
}

extern "C" void HostFree(void* block) {
  if (block == nullptr) return;
  qx::engine::testing::live_blocks.fetch_sub(1);
  std::free(block);
}

// The stand-in host has no engine to forward buffer scans to.
extern "C" PEST_INFORMATION* qxScanBuffer(const char*, uint32_t) { return nullptr; }

// Scan events go to the handler a test sets (testing::SetScanEventHandler);
// limits are the defaults unless a test sets others.
namespace qx::engine::testing {
namespace {
std::atomic<QxScanEventHandler> event_handler{nullptr};
QX_SCAN_LIMITS scan_limits{QX_DEFAULT_MAX_SCAN_BYTES, QX_DEFAULT_MAX_FILE_BYTES, QX_DEFAULT_MAX_FILES,
                           QX_DEFAULT_MAX_RECURSION};
std::atomic<int32_t> scan_workers{1};
}  // namespace

void SetScanEventHandler(QxScanEventHandler handler) { event_handler.store(handler); }
void SetScanLimits(const QX_SCAN_LIMITS& limits) { scan_limits = limits; }
void SetScanWorkers(int32_t workers) { scan_workers.store(workers); }

}  // namespace qx::engine::testing

extern "C" void HostScanEvent(const QX_SCAN_EVENT* event) {
  const QxScanEventHandler handler = qx::engine::testing::event_handler.load();
  if (handler != nullptr) handler(event);
}

extern "C" void HostGetScanLimits(QX_SCAN_LIMITS* limits) { *limits = qx::engine::testing::scan_limits; }

extern "C" int32_t HostScanWorkers(void) { return qx::engine::testing::scan_workers.load(); }
