/*
 * Finds the lowest-indexed cookie rule whose pattern occurs anywhere in a subject, using a
 * byte-keyed multi-pattern automaton built once from the list. The constructor first inserts every
 * pattern into a trie whose states keep their edges sorted. It then sets failure links breadth
 * first and folds each link target's first_rule into the state. Child looks up one edge by binary
 * search, Step follows failure links until an edge exists, and FirstMatch feeds each subject byte
 * through Step. FirstMatchInOrder and HasKeepMarker answer by plain substring search.
 */
#include "crumbwatch/cookie_match.h"

#include <algorithm>
#include <deque>

namespace qx::crumbwatch {

std::string_view MatchSubject(std::string_view path) {
  const size_t at = path.find('@');
  // Example: "x@a@b" gives "@a@b"; find stops at the first "@", and the "@" itself stays in the
  // subject.
  return at == std::string_view::npos ? path : path.substr(at);
}

CookieMatcher::CookieMatcher(const CookieList& list) {
  // State 0 is the root; every walk starts there and falls back to it.
  states_.emplace_back();
  for (size_t rule = 0; rule < list.size(); ++rule) {
    int32_t state = 0;
    for (const char c : list[rule].pattern) {
      const uint8_t byte = static_cast<uint8_t>(c);
      int32_t next = Child(state, byte);
      if (next < 0) {
        // A new state is appended, so state numbers grow in insertion order and the root stays 0.
        next = static_cast<int32_t>(states_.size());
        states_.emplace_back();
        // The reference is taken only after emplace_back, which may reallocate states_ and would
        // invalidate one taken earlier.
        auto& edges = states_[static_cast<size_t>(state)].edges;
        const auto at = std::lower_bound(edges.begin(), edges.end(), byte,
                                         [](const Edge& e, uint8_t b) { return e.byte < b; });
        // Inserting at the lower_bound position keeps edges sorted, which Child's binary search
        // needs.
        edges.insert(at, Edge{byte, next});
      }
      state = next;
    }
    int32_t& first = states_[static_cast<size_t>(state)].first_rule;
    if (first == kNoRule) first = static_cast<int32_t>(rule);  // a repeated pattern keeps its first rule
  }
  // Failure links breadth first, so a state's link target is complete before
  // the state takes over its first_rule.
  std::deque<int32_t> queue;
  // Depth-one states keep the default fail of 0; only their children get links computed below.
  for (const Edge& e : states_[0].edges) queue.push_back(e.target);
  while (!queue.empty()) {
    const int32_t state = queue.front();
    queue.pop_front();
    for (const Edge& e : states_[static_cast<size_t>(state)].edges) {
      int32_t fail = states_[static_cast<size_t>(state)].fail;
      // The child's link is the first state on the parent's failure chain with an edge for the
      // same byte. Example with "ads" (rule 0) and "ds" (rule 1): "ad" links to "d", so "ads"
      // links to "ds", and its first_rule stays 0.
      int32_t link = Child(fail, e.byte);
      while (link < 0 && fail != 0) {
        fail = states_[static_cast<size_t>(fail)].fail;
        link = Child(fail, e.byte);
      }
      State& child = states_[static_cast<size_t>(e.target)];
      // A miss even at the root links the child to the root.
      child.fail = link < 0 ? 0 : link;
      // The link target is shallower, so it was dequeued earlier and already holds the minimum of
      // its own chain; one comparison carries that minimum down.
      const int32_t inherited = states_[static_cast<size_t>(child.fail)].first_rule;
      if (inherited != kNoRule && (child.first_rule == kNoRule || inherited < child.first_rule)) {
        child.first_rule = inherited;
      }
      queue.push_back(e.target);
    }
  }
}

int32_t CookieMatcher::Child(int32_t state, uint8_t byte) const {
  const auto& edges = states_[static_cast<size_t>(state)].edges;
  const auto at =
      std::lower_bound(edges.begin(), edges.end(), byte, [](const Edge& e, uint8_t b) { return e.byte < b; });
  // -1 when the state has no edge for the byte.
  return at != edges.end() && at->byte == byte ? at->target : -1;
}

int32_t CookieMatcher::Step(int32_t state, uint8_t byte) const {
  for (;;) {
    const int32_t next = Child(state, byte);
    if (next >= 0) return next;
    // At the root a missing edge means no pattern prefix ends at this byte, so the walk restarts
    // there.
    if (state == 0) return 0;
    state = states_[static_cast<size_t>(state)].fail;
  }
}

int32_t CookieMatcher::FirstMatch(std::string_view subject) const {
  // Any occurrence of any pattern is found; the smallest rule index among
  // them is the first rule in list order that matches.
  int32_t best = kNoRule;
  int32_t state = 0;
  for (const char c : subject) {
    state = Step(state, static_cast<uint8_t>(c));
    // first_rule already covers every pattern ending at this position, including the ones reached
    // through failure links.
    const int32_t rule = states_[static_cast<size_t>(state)].first_rule;
    if (rule != kNoRule && (best == kNoRule || rule < best)) {
      best = rule;
      // No rule can beat index 0, so the rest of the subject is skipped.
      if (best == 0) break;
    }
  }
  return best;
}

int32_t FirstMatchInOrder(const CookieList& list, std::string_view subject) {
  for (size_t i = 0; i < list.size(); ++i) {
    // The cost grows with the number of rules times the subject length.
    if (subject.find(list[i].pattern) != std::string_view::npos) return static_cast<int32_t>(i);
  }
  return kNoRule;
}

bool HasKeepMarker(const KeepList& list, std::string_view content) {
  for (const KeepRule& rule : list) {
    // Empty markers are skipped, because find of an empty string succeeds at position 0 and would
    // match every content.
    if (!rule.marker.empty() && content.find(rule.marker) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace qx::crumbwatch
