// BoundedList: a small self-organising list of fixed-size records with its
// own lock. A record is found by its key, by default (process id, module
// base name); a hit trades places with its predecessor (a transposition
// list, so records hit on every pass climb to the front), and inserting into
// a full list drops the last record first. Records of processes that ended
// are taken out by their owner (RemoveIf). Nothing is saved.
//
// Record requirements for the default key: a uint32_t `process_id` and a
// `base_name` text, either a std::string or a NUL-terminated `char[N]`; the
// base names compare byte for byte (case matters), a char field up to its
// terminator or N bytes. Another key is given as
// SameKey, a type with `static bool Equal(const Record&, const Record&)`.
//
// Threading: every operation holds the list's lock for its whole length, so
// the list may be shared between threads.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace qx::memcheck {

// The default key: (process id, base name).
struct SameIdAndBaseName {
  template <typename Record>
  static bool Equal(const Record& a, const Record& b) {
    return a.process_id == b.process_id && SameText(a.base_name, b.base_name);
  }
  static bool SameText(const std::string& a, const std::string& b) { return a == b; }
  template <size_t N>
  static bool SameText(const char (&a)[N], const char (&b)[N]) {
    return std::strncmp(a, b, N) == 0;
  }
};

template <typename Record, typename SameKeyPolicy = SameIdAndBaseName>
class BoundedList {
 public:
  // An empty list that holds at most `capacity` records (at least one).
  explicit BoundedList(size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {
    records_.reserve(capacity_);
  }
  BoundedList(const BoundedList&) = delete;
  BoundedList& operator=(const BoundedList&) = delete;

  // True when a record with key's process id and base name is held: copies
  // it (all fields) to *out and moves it one place towards the front.
  // False otherwise; *out is untouched. `out` may be `&key`.
  bool Find(const Record& key, Record* out) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < records_.size(); ++i) {
      if (!SameKey(records_[i], key)) continue;
      if (i > 0) {
        std::swap(records_[i - 1], records_[i]);
        --i;
      }
      *out = records_[i];
      return true;
    }
    return false;
  }

  // Appends a copy of record, dropping the last record first when the list
  // is full. Does not look for duplicates: callers insert after a failed
  // Find.
  void Insert(const Record& record) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (records_.size() >= capacity_) records_.pop_back();
    records_.push_back(record);
  }

  // Removes every record for which drop(record) is true, keeping the order
  // of the rest; returns how many were removed. drop runs under the lock.
  template <typename Predicate>
  size_t RemoveIf(Predicate drop) {
    std::lock_guard<std::mutex> lock(mutex_);
    const size_t before = records_.size();
    records_.erase(std::remove_if(records_.begin(), records_.end(), drop), records_.end());
    return before - records_.size();
  }

  size_t capacity() const { return capacity_; }
  size_t size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_.size();
  }
  // A copy of the records in list order (for tests and diagnostics).
  std::vector<Record> Snapshot() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
  }

  static bool SameKey(const Record& a, const Record& b) { return SameKeyPolicy::Equal(a, b); }

 private:
  const size_t capacity_;
  mutable std::mutex mutex_;
  std::vector<Record> records_;
};

}  // namespace qx::memcheck
