// The names and numbers by which other programs (and tests) reach a running
// memory scanner: its window class, control messages, single-instance mutex
// and exit-signal file. Portable: only numbers and texts.
#pragma once

#include <cstdint>

namespace qx::memcheck {

constexpr char kTrayWindowClass[] = "QXMEM_SysTray";
constexpr char kTrayTip[] = "Quellix Memory Scanner";
constexpr char kInstanceMutex[] = "qxmem_mutex";
constexpr char kExitSignalFile[] = "mem_ter";

// Window messages (WM_USER is 0x400).
constexpr uint32_t kUserMessageBase = 0x0400;
constexpr uint32_t kIconCallbackMessage = kUserMessageBase + 1;  // 1025, from the notification area
constexpr uint32_t kShowIconMessage = kUserMessageBase + 2;      // 1026: add the icon
constexpr uint32_t kQueryActiveMessage = kUserMessageBase + 20;  // 1044: result is the active flag
constexpr uint32_t kStartMessage = kUserMessageBase + 21;        // 1045: active flag := 1
constexpr uint32_t kStopMessage = kUserMessageBase + 22;         // 1046: active flag := 0

// The quick-check timer and its period (30 minutes).
constexpr uint32_t kQuickCheckTimerId = 35209;
constexpr uint32_t kQuickCheckPeriodMs = 1800000;

}  // namespace qx::memcheck
