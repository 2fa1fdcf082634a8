// For tests of the engine's parts: a stand-in for the scan host's allocator
// that counts live blocks and fills new blocks with a pattern, so tests can
// see leaks and fields the engine must leave unwritten.
#pragma once

#include <cstdint>

#include "common/engine_api.h"

namespace qx::engine::testing {

// Every byte of a fresh block.
constexpr uint8_t kFreshBlockByte = 0xA5;
constexpr uint32_t kFreshBlockWord = 0xA5A5A5A5u;

// Blocks handed out and not yet freed.
int64_t LiveHostBlocks();

// After `successes` more allocations succeed, the next one fails (returns
// null) once; -1 cancels. Not for use while other threads allocate.
void FailHostAllocationAfter(int successes);

// The handler HostScanEvent calls (null: none) and the limits
// HostGetScanLimits gives (the defaults until set). Not for use while scans
// run.
void SetScanEventHandler(QxScanEventHandler handler);
void SetScanLimits(const QX_SCAN_LIMITS& limits);
// What HostScanWorkers gives (1 until set).
void SetScanWorkers(int32_t workers);

}  // namespace qx::engine::testing
