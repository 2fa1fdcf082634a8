// Which cookie files the lists act on: the first cookie rule whose pattern
// occurs in a file's name (from its "@" on), and whether a cookie's content
// holds a keep marker. Inputs are expected lower-cased, as the lists are.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "crumbwatch/cookie_list.h"

namespace qx::crumbwatch {

// No rule matches.
constexpr int32_t kNoRule = -1;

// The part of a (lower-cased) cookie path that rules are searched in: from
// its first "@" on, or the whole path when it holds none.
std::string_view MatchSubject(std::string_view path);

// Finds the first rule, in list order, whose pattern occurs in a subject, in
// one pass over the subject whatever the number of rules (a multi-pattern
// automaton). Built once from the list; read-only afterwards, so several
// threads may search at once.
class CookieMatcher {
 public:
  explicit CookieMatcher(const CookieList& list);

  // Index of the first matching rule in the list, or kNoRule.
  int32_t FirstMatch(std::string_view subject) const;

 private:
  struct Edge {
    uint8_t byte;
    int32_t target;
  };
  struct State {
    std::vector<Edge> edges;  // sorted by byte
    int32_t fail = 0;
    // Smallest rule index among the patterns that end here, this state's
    // own and those reached through failure links; kNoRule when none.
    int32_t first_rule = kNoRule;
  };

  int32_t Child(int32_t state, uint8_t byte) const;
  int32_t Step(int32_t state, uint8_t byte) const;

  std::vector<State> states_;
};

// The same answer by searching every rule's pattern in turn; the reference
// the matcher is tested and measured against.
int32_t FirstMatchInOrder(const CookieList& list, std::string_view subject);

// Whether the (lower-cased) content holds the marker of any keep rule.
bool HasKeepMarker(const KeepList& list, std::string_view content);

}  // namespace qx::crumbwatch
