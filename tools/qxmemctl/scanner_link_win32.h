// The link to a running memory scanner on this machine: its window of
// class "QXMEM_SysTray" for the control messages, and the notification pipe
// for detections. Every wait is bounded.
#pragma once

#include <windows.h>

#include <string>

#include "tools/qxmemctl/commands.h"

namespace qx::memctl {

class WindowsScannerLink : public ScannerLink {
 public:
  // interrupt_event: set when the user asks to stop (may be null: never).
  explicit WindowsScannerLink(HANDLE interrupt_event) : interrupt_event_(interrupt_event) {}

  LinkResult SendControl(uint32_t message, intptr_t* result) override;
  LinkResult EndInstances(int* ended) override;
  LinkResult RequestDetection(bool* has_record, memcheck::DecodedNotification* record, std::string* detail) override;
  std::string ToUtf8(const std::string& text) override;
  bool Interrupted() override;
  void Pause(uint32_t ms) override;

 private:
  HANDLE interrupt_event_;
};

}  // namespace qx::memctl
