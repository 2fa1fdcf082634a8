// For tests and benchmarks: a ProcessSource that serves a fixed list of
// processes and counts what the pass asked of it.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "memcheck/process_source.h"

namespace qx::memcheck::testing {

struct FakeProcess {
  uint32_t id = 0;
  std::string base_name;
  std::string path;
  bool opens = true;          // OpenProcess succeeds
  bool names_unopened = false;  // names known without opening (a snapshot source)
  bool image_readable = true;
  uint8_t image_seed = 0;     // the image's bytes derive from it
  uint64_t creation_time = 0;  // given when the process opens
};

// The 4096 image bytes of a process with this seed.
inline void FakeImage(uint8_t seed, uint8_t* buffer) {
  uint32_t x = 0x9E3779B9u * (seed + 1u);
  for (size_t i = 0; i < kImageSampleSize; ++i) {
    x = x * 1664525u + 1013904223u;
    buffer[i] = static_cast<uint8_t>(x >> 24);
  }
}

class FakeProcessSource : public ProcessSource {
 public:
  std::vector<FakeProcess> processes;
  bool listing_works = true;

  // What the pass asked for.
  int starts = 0, ends = 0, nexts = 0, opens = 0, reads = 0, closes = 0;

  bool StartPass() override {
    ++starts;
    cursor_ = 0;
    current_ = nullptr;
    return listing_works;
  }
  bool NextProcess(uint32_t* process_id) override {
    ++nexts;
    if (cursor_ >= processes.size()) return false;
    current_ = &processes[cursor_++];
    *process_id = current_->id;
    return true;
  }
  bool OpenProcess(ProcessModule* module) override {
    const bool opened = current_->opens;
    if (opened || current_->names_unopened) {
      module->base_name = current_->base_name;
      module->path = current_->path;
      module->image_base = 0x400000;
    }
    if (opened) module->creation_time = current_->creation_time;
    if (opened) ++opens;
    return opened;
  }
  bool ReadImage(uint64_t image_base, uint8_t* buffer) override {
    ++reads;
    if (image_base != 0x400000 || !current_->image_readable) return false;
    FakeImage(current_->image_seed, buffer);
    return true;
  }
  void CloseProcess() override { ++closes; }
  void EndPass() override { ++ends; }

 private:
  size_t cursor_ = 0;
  const FakeProcess* current_ = nullptr;
};

}  // namespace qx::memcheck::testing
