// What the watch thread decides about each listed cookie from scan to scan.
// A cookie is deleted only when it was read and holds no keep marker; one
// that cannot be read is left for a later scan; an empty one only once it
// has stayed empty for a whole scan interval (a browser creates a file
// first and writes it a moment later). A cookie that cannot be deleted is
// tried again at the next scans, never held up in a loop, and its failure
// is logged once, not at every scan.
//
// Thread safety: none; one tracker belongs to the watch thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace qx::crumbwatch {

// What reading a listed cookie's content gave.
enum class CookieContent {
  kUnreadable,  // it could not be opened or read (held by its writer, gone)
  kEmpty,       // it holds no byte yet
  kKept,        // it holds a keep marker
  kPlain,       // it was read and holds none
};

enum class CookieAction { kLeave, kDelete };

// Most cookies remembered between scans; past it a cookie is judged as if
// seen for the first time (an empty one is then left, never deleted early).
constexpr size_t kMaxTrackedCookies = 100000;

class CookieTracker {
 public:
  // empty_delay_ms: how long a cookie must have stayed empty before it is
  // deleted (the scan interval).
  explicit CookieTracker(uint64_t empty_delay_ms) : empty_delay_ms_(empty_delay_ms) {}

  // Starts a scan at now_ms (a monotonic clock).
  void BeginScan(uint64_t now_ms);
  // The decision for one cookie of the current scan, by its name.
  CookieAction Decide(const std::string& name, CookieContent content);
  // Records a deletion's outcome; true when it is to be logged: every
  // removal, and a failure only the first time in a row.
  bool ShouldLog(const std::string& name, bool deleted);
  // Ends the scan: cookies not seen in it are forgotten.
  void EndScan();

  size_t tracked() const { return cookies_.size(); }

 private:
  struct State {
    uint64_t scan = 0;         // the last scan that saw it
    uint64_t empty_since = 0;  // when it was first seen empty (0: not empty)
    bool failed = false;       // its last deletion failed and was logged
  };
  State* Find(const std::string& name);

  uint64_t empty_delay_ms_;
  uint64_t now_ms_ = 0;
  uint64_t scan_ = 0;
  std::unordered_map<std::string, State> cookies_;
};

}  // namespace qx::crumbwatch
