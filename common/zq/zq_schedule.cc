#include "common/zq/zq_schedule.h"

#include <algorithm>
#include <array>
#include <limits>

#include "common/zq/zq_cost.h"
#include "common/zq/zq_format.h"

namespace qx::zq {
namespace {

constexpr uint64_t kInfinite = std::numeric_limits<uint64_t>::max() / 2;

// Shortest path over `state_count` states along a sequence of items: each item
// costs step(i, s) in state s (kInfinite when s cannot code it), and entering
// state s before an item costs switch_cost(s). The start state is `initial`,
// or none at all (every state must be entered) when initial < 0. Returns the
// state of each item.
template <size_t kStates, typename Step, typename Switch>
std::vector<uint8_t> ShortestStatePath(size_t items, int initial, Step step, Switch switch_cost) {
  static_assert(kStates <= 32, "switch flags are one 32-bit mask per item");
  std::array<uint64_t, kStates> cost;
  cost.fill(kInfinite);
  uint64_t best = 0;  // cheapest state before the item (none at the start)
  uint8_t best_state = 0;
  if (initial >= 0) {
    cost[static_cast<size_t>(initial)] = 0;
    best_state = static_cast<uint8_t>(initial);
  }
  std::vector<uint32_t> switched(items);  // bit s: state s was entered before item i
  std::vector<uint8_t> best_before(items);
  for (size_t i = 0; i < items; ++i) {
    best_before[i] = best_state;
    uint32_t flags = 0;
    uint64_t next_best = kInfinite;
    uint8_t next_best_state = 0;
    for (size_t s = 0; s < kStates; ++s) {
      uint64_t c = cost[s];
      const uint64_t entered = best + switch_cost(s);
      if (entered < c) {
        c = entered;
        flags |= uint32_t{1} << s;
      }
      c = std::min(kInfinite, c + step(i, s));
      cost[s] = c;
      if (c < next_best) {
        next_best = c;
        next_best_state = static_cast<uint8_t>(s);
      }
    }
    switched[i] = flags;
    best = next_best;
    best_state = next_best_state;
  }
  std::vector<uint8_t> states(items);
  uint8_t s = best_state;
  for (size_t i = items; i-- > 0;) {
    states[i] = s;
    if (switched[i] & (uint32_t{1} << s)) s = best_before[i];
  }
  return states;
}

// 7-bit bases worth trying: the one that codes the most literals, and every
// multiple of 32.
std::vector<uint8_t> CandidateBases(const std::vector<uint8_t>& literals) {
  std::array<uint64_t, 256> histogram{};
  for (uint8_t b : literals) ++histogram[b];
  uint64_t covered = 0;
  for (int j = 0; j < 128; ++j) covered += histogram[static_cast<size_t>(j)];
  uint64_t best_covered = covered;
  int best_base = 0;
  for (int base = 1; base < 256; ++base) {
    covered += histogram[static_cast<size_t>((base + 127) & 255)];
    covered -= histogram[static_cast<size_t>(base - 1)];
    if (covered > best_covered) {
      best_covered = covered;
      best_base = base;
    }
  }
  std::vector<uint8_t> bases;
  for (int base = 0; base < 256; base += 32) bases.push_back(static_cast<uint8_t>(base));
  if (best_base % 32 != 0) bases.push_back(static_cast<uint8_t>(best_base));
  return bases;
}

}  // namespace

std::vector<LiteralMode> ScheduleLiteralModes(const std::vector<uint8_t>& literals) {
  constexpr size_t kStates = 10;  // state 0: 8 bits; 1..: 7 bits with a base
  std::vector<LiteralMode> modes_of_state(kStates, LiteralMode{8, 0});
  const std::vector<uint8_t> bases = CandidateBases(literals);
  for (size_t s = 1; s < kStates; ++s) modes_of_state[s] = LiteralMode{7, bases[(s - 1) % bases.size()]};
  const auto step = [&](size_t i, size_t s) -> uint64_t {
    const LiteralMode& mode = modes_of_state[s];
    if (!mode.Codes(literals[i])) return kInfinite;
    return mode.bits == 8 ? kLiteral8Cost : kLiteral7Cost;
  };
  const auto switch_cost = [](size_t s) -> uint64_t {
    return s == 0 ? kLiteralMode8Cost : kLiteralMode7Cost;
  };
  const std::vector<uint8_t> states = ShortestStatePath<kStates>(literals.size(), -1, step, switch_cost);
  std::vector<LiteralMode> modes(states.size());
  for (size_t i = 0; i < states.size(); ++i) modes[i] = modes_of_state[states[i]];
  return modes;
}

std::vector<uint8_t> ScheduleOffsetWidths(const std::vector<uint32_t>& distances) {
  // State s is width s + 1.
  constexpr size_t kStates = kMaxOffsetWidth - kMinOffsetWidth + 1;
  const auto step = [&](size_t i, size_t s) -> uint64_t {
    return DistanceCost(distances[i], static_cast<uint32_t>(s + kMinOffsetWidth));
  };
  const auto switch_cost = [](size_t s) -> uint64_t {
    return OffsetWidthCommandCost(static_cast<uint32_t>(s + kMinOffsetWidth));
  };
  std::vector<uint8_t> widths = ShortestStatePath<kStates>(
      distances.size(), static_cast<int>(kInitialOffsetWidth - kMinOffsetWidth), step, switch_cost);
  for (uint8_t& w : widths) w = static_cast<uint8_t>(w + kMinOffsetWidth);
  return widths;
}

}  // namespace qx::zq
