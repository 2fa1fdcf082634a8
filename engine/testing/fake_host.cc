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
