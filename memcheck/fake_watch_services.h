// For tests: a ScanHost that knows pests by memory checksum and a
// WatchActions that answers from its fields and records every call, in
// order, as text.
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "memcheck/watch_services.h"

namespace qx::memcheck::testing {

// The engine: knows pests by memory checksum; counts its questions.
class FakeHost : public ScanHost {
 public:
  std::map<uint32_t, std::string> pests;  // memory checksum -> name
  std::set<std::string> excluded;
  std::vector<std::string> added_exclusions;
  int fpi2_calls = 0, exclusion_checks = 0;

  uint8_t Fpi2(uint32_t file_checksum, uint32_t second, uint32_t reserved, uint32_t memory,
               PEST_MATCH* match) override {
    ++fpi2_calls;
    last_file_checksum = file_checksum;
    last_second = second;
    last_reserved = reserved;
    const auto it = pests.find(memory);
    if (it == pests.end()) return 0;
    std::memset(match->name, 'Z', sizeof(match->name));  // no terminator unless the name has room
    std::memcpy(match->name, it->second.data(), std::min(it->second.size() + 1, sizeof(match->name)));
    return 1;
  }
  bool excluding_fails = false;  // the path cannot be stored in the list

  bool IsFileExcluded(const std::string& path) override {
    ++exclusion_checks;
    return excluded.count(path) != 0;
  }
  bool AddExclusion(const std::string& path) override {
    if (excluding_fails) return false;
    added_exclusions.push_back(path);
    return true;
  }

  uint32_t last_file_checksum = 0, last_second = 0, last_reserved = 0;
};

// The program around the loop: answers from fields, records every call.
class FakeActions : public WatchActions {
 public:
  desktop::MemScannerOptions settings;
  int32_t answer = kAlertNo;
  int32_t references = 0;            // what the first cleaning removes
  int32_t references_after_end = 0;  // what each later one removes
  int cleanings = 0;
  bool deletion_fails = false;  // the terminate step cannot delete the file
  bool process_gone = false;    // the judged process ended before the terminate step
  std::vector<uint64_t> terminated_creation_times;
  std::vector<std::string> log;
  std::vector<PestAlert> alerts, notifications;
  std::vector<std::string> launched_names;
  int settings_reads = 0;

  desktop::MemScannerOptions ReadSettings() override {
    ++settings_reads;
    return settings;
  }
  int32_t ShowAlert(const PestAlert& alert) override {
    alerts.push_back(alert);
    log.push_back("alert");
    return answer;
  }
  void PushNotification(const PestAlert& alert, bool delete_file, bool acted) override {
    notifications.push_back(alert);
    log.push_back(std::string("notify delete=") + (delete_file ? "1" : "0") + " acted=" + (acted ? "1" : "0"));
  }
  int32_t CleanStartupReferences(const std::string& path) override {
    log.push_back("clean " + path);
    return cleanings++ == 0 ? references : references_after_end;
  }
  void ShowRemovedReferences(int32_t count) override { log.push_back("removed " + std::to_string(count)); }
  void ShowCannotExclude(const std::string& path) override { log.push_back("cannot exclude " + path); }
  TerminateOutcome TerminateProcess(uint32_t process_id, uint64_t creation_time, const std::string& path,
                                    bool delete_file) override {
    log.push_back("terminate " + std::to_string(process_id) + " " + path + " delete=" + (delete_file ? "1" : "0"));
    terminated_creation_times.push_back(creation_time);
    TerminateOutcome outcome;
    outcome.ended = !process_gone;
    outcome.deleted = delete_file && !deletion_fails;
    return outcome;
  }
  void LaunchMainProgram(const std::string& path, const desktop::MemScannerOptions& s,
                         const std::string& pest_name) override {
    launched_names.push_back(pest_name);
    log.push_back("launch " + path + " auto=" + std::to_string(s.automatic) +
                  " remove=" + std::to_string(s.remove) + " quarantine=" + std::to_string(s.quarantine) +
                  " email=" + std::to_string(s.email) + " ignore=" + std::to_string(s.ignore) +
                  " extra=" + s.extra_arguments);
  }
};

}  // namespace qx::memcheck::testing
