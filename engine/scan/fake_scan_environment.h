// A scan environment for tests: files are "pests" when their content starts
// with "PEST:" followed by the pest's name; exclusions, masks, sizes and the
// scan mode are plain fields; every call is counted.
#pragma once

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/scan/scan_environment.h"

namespace qx::engine {

// Each method appends to the public fields under mutex_, so a test reads what was scanned, on
// which threads and with which events, once the scan has finished.
class FakeScanEnvironment : public ScanEnvironment {
 public:
  bool initialized = true;
  std::set<std::string> excluded;         // exact paths
  std::vector<std::string> rejected_ext;  // upper-case extensions the masks reject, e.g. ".GIF"
  std::set<uint32_t> known_sizes;
  uint32_t largest = 1u << 20;
  int32_t mode = 0;
  int32_t workers = 1;  // ScanWorkers
  int reloads = 0;
  std::vector<std::string> scanned_files;  // by ScanFile and ScanOpenedFile
  std::set<std::thread::id> identifying_threads;  // where they ran
  std::set<std::thread::id> event_threads;
  // Called with the path at the start of every identification, outside the
  // fake's lock.
  std::function<void(const std::string&)> identify_hook;
  int whole_file_scans = 0;                // by ScanFile alone
  std::vector<std::string> scanned_buffers;
  // Events as "KIND REASON chain[0]|chain[1]|...", in order.
  std::vector<std::string> events;
  QX_SCAN_LIMITS limits{QX_DEFAULT_MAX_SCAN_BYTES, QX_DEFAULT_MAX_FILE_BYTES, QX_DEFAULT_MAX_FILES,
                        QX_DEFAULT_MAX_RECURSION};

  bool Initialized() override { return initialized; }
  void ReloadExclusions() override { ++reloads; }
  bool IsExcluded(const std::string& path) override { return excluded.count(path) != 0; }
  // Upper-cases ASCII, refuses names without a dot, then any name ending in a rejected extension:
  // "photo.gif" fails on ".GIF", and "README" fails for lack of a dot.
  bool AcceptsName(const std::string& name) override {
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    if (upper.find('.') == std::string::npos) return false;
    for (const std::string& ext : rejected_ext) {
      if (upper.size() >= ext.size() && upper.compare(upper.size() - ext.size(), ext.size(), ext) == 0) return false;
    }
    return true;
  }
  // The hook runs before the lock is taken, so it may call the fake's locked methods without
  // deadlocking on the non-recursive mutex.
  PEST_INFORMATION* ScanFile(const std::string& path) override {
    if (identify_hook) identify_hook(path);
    std::lock_guard<std::mutex> lock(mutex_);
    scanned_files.push_back(path);
    identifying_threads.insert(std::this_thread::get_id());
    ++whole_file_scans;
    std::ifstream in(path, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    PEST_INFORMATION* info = Identify(content);
    if (info != nullptr) {
      info->path = CopyText(path);
      // A fake pest has fileSize kPestSize, so sizeMatches is 1 only when the file is exactly 100
      // bytes long.
      info->sizeMatches = info->fileSize == content.size() ? 1 : 0;
    }
    return info;
  }
  PEST_INFORMATION* ScanOpenedFile(const std::string& path, uint64_t size, const uint8_t* prefix) override {
    if (identify_hook) identify_hook(path);
    std::lock_guard<std::mutex> lock(mutex_);
    scanned_files.push_back(path);
    identifying_threads.insert(std::this_thread::get_id());
    // The caller's prefix must hold min(size, 2047) bytes; a 5000-byte file is identified from its
    // first 2047.
    const size_t n = static_cast<size_t>(size < 2047 ? size : 2047);
    PEST_INFORMATION* info = Identify(std::string(reinterpret_cast<const char*>(prefix), n));
    if (info != nullptr) {
      info->path = CopyText(path);
      info->sizeMatches = info->fileSize == size ? 1 : 0;
    }
    return info;
  }
  // Unlike the file scans, it runs no hook and records no path or thread, and the record's path
  // stays null.
  PEST_INFORMATION* ScanBuffer(const uint8_t* data, uint32_t length) override {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string content(reinterpret_cast<const char*>(data), length);
    scanned_buffers.push_back(content);
    return Identify(content);
  }
  bool SizeKnown(uint32_t size) override { return known_sizes.count(size) != 0; }
  uint32_t LargestFileSize() override { return largest; }
  int32_t ScanMode() override { return mode; }
  void WaitWhilePaused() override {}
  // malloc here pairs with the free in FreeFakeRecord.
  char* CopyText(const std::string& text) override {
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
  }

  void ScanEvent(const QX_SCAN_EVENT& event) override {
    std::lock_guard<std::mutex> lock(mutex_);
    event_threads.insert(std::this_thread::get_id());
    std::string text = std::to_string(event.kind) + " " + std::to_string(event.reason) + " ";
    // Joins the chain with "|", so a two-level archive event reads like "1 0 a.zip|inner.exe".
    for (int32_t i = 0; i < event.chainLength; ++i) text += (i > 0 ? "|" : "") + std::string(event.chain[i]);
    events.push_back(text);
  }
  QX_SCAN_LIMITS ScanLimits() override { return limits; }
  int32_t ScanWorkers() override { return workers; }
  void DropRecord(PEST_INFORMATION* info) override;

  // The signature size of every fake pest.
  static constexpr uint32_t kPestSize = 100;

 private:
  // Content shorter than "PEST:" or starting otherwise gives null. The name runs to the first
  // newline, or to the end when none: "PEST:Worm\nrest" yields "Worm". calloc leaves path, pvt and
  // sizeMatches zero for the callers to fill.
  PEST_INFORMATION* Identify(const std::string& content) {
    if (content.compare(0, 5, "PEST:") != 0) return nullptr;
    auto* info = static_cast<PEST_INFORMATION*>(std::calloc(1, sizeof(PEST_INFORMATION)));
    info->pestId = 42;
    info->name = CopyText(content.substr(5, content.find('\n') - 5));
    info->fileSize = kPestSize;
    return info;
  }
  std::mutex mutex_;
};

// Frees a record made by the fake.
inline void FreeFakeRecord(PEST_INFORMATION* info) {
  // Frees path and name as well, so every record made by the fake is released whole.
  if (info == nullptr) return;
  std::free(info->path);
  std::free(info->name);
  std::free(info);
}

inline void FakeScanEnvironment::DropRecord(PEST_INFORMATION* info) { FreeFakeRecord(info); }

}  // namespace qx::engine
