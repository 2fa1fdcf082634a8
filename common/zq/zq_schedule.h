// Places the "ZQ" mode commands once the tokens are known: which literal mode
// codes each literal, and which offset width codes each explicit distance.
// Each is a shortest path over a few states, so for a given token list the
// commands cost the fewest bits that any placement could.
#pragma once

#include <cstdint>
#include <vector>

namespace qx::zq {

struct LiteralMode {
  uint8_t bits;  // 7 or 8
  uint8_t base;  // added to each coded value; always 0 with 8 bits

  bool Codes(uint8_t byte) const { return bits == 8 || static_cast<uint8_t>(byte - base) < 128; }
  bool operator==(const LiteralMode& o) const { return bits == o.bits && base == o.base; }
  bool operator!=(const LiteralMode& o) const { return !(*this == o); }
};

// The mode for each literal (the bytes in stream order). The stream starts
// without a mode, so the first literal always follows a command.
std::vector<LiteralMode> ScheduleLiteralModes(const std::vector<uint8_t>& literals);

// The offset width (1..31) for each long match with an explicit distance (the
// distances in stream order), starting from width 8.
std::vector<uint8_t> ScheduleOffsetWidths(const std::vector<uint32_t>& distances);

}  // namespace qx::zq
