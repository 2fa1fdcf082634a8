/*
 * Keeps per-cookie state between scans in a map keyed by the lower-cased name. BeginScan stamps
 * the clock and advances the scan number, Decide and ShouldLog then look up the entry (creating it
 * if there is room) and mark it seen, and EndScan drops every entry not seen in this scan. Calls
 * must come in that order for each scan.
 */
#include "crumbwatch/cookie_tracker.h"

#include <iterator>

namespace qx::crumbwatch {

void CookieTracker::BeginScan(uint64_t now_ms) {
  // 0 marks "not empty", so the clock is kept above it.
  now_ms_ = now_ms == 0 ? 1 : now_ms;
  ++scan_;
}

CookieTracker::State* CookieTracker::Find(const std::string& name) {
  auto found = cookies_.find(name);
  if (found == cookies_.end()) {
    // Past the cap a new name gets no state: Decide then leaves every empty cookie, and ShouldLog
    // logs each failure.
    if (cookies_.size() >= kMaxTrackedCookies) return nullptr;
    found = cookies_.emplace(name, State{}).first;
  }
  found->second.scan = scan_;
  return &found->second;
}

CookieAction CookieTracker::Decide(const std::string& name, CookieContent content) {
  State* state = Find(name);
  switch (content) {
    case CookieContent::kUnreadable:
    case CookieContent::kKept:
      if (state != nullptr) state->empty_since = 0;
      return CookieAction::kLeave;
    case CookieContent::kPlain:
      if (state != nullptr) state->empty_since = 0;
      return CookieAction::kDelete;
    case CookieContent::kEmpty:
      break;
  }
  if (state == nullptr) return CookieAction::kLeave;
  // 0 cannot be a real timestamp because BeginScan keeps now_ms_ at 1 or above, so 0 safely means
  // "not empty".
  if (state->empty_since == 0) {
    state->empty_since = now_ms_;
    return CookieAction::kLeave;
  }
  // With a 5000 ms delay and a first empty sighting at 1000: at 5999 the gap is 4999 and the
  // cookie is left; at 6000 the gap is 5000 and it is deleted.
  return now_ms_ - state->empty_since >= empty_delay_ms_ ? CookieAction::kDelete : CookieAction::kLeave;
}

bool CookieTracker::ShouldLog(const std::string& name, bool deleted) {
  State* state = Find(name);
  if (deleted) {
    // Erasing the entry after a removal means a cookie that comes back starts with failed false.
    cookies_.erase(name);
    return true;
  }
  if (state == nullptr) return true;
  const bool first = !state->failed;
  state->failed = true;
  return first;
}

void CookieTracker::EndScan() {
  for (auto it = cookies_.begin(); it != cookies_.end();) {
    // erase returns the next iterator, so the loop stays valid while removing entries.
    it = it->second.scan == scan_ ? std::next(it) : cookies_.erase(it);
  }
}

}  // namespace qx::crumbwatch
