// The command schedulers: a command is placed only where it saves more bits
// than it costs.
#include "common/zq/zq_schedule.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "common/zq/zq_cost.h"
#include "common/zq/zq_test_data.h"

namespace qx::zq {
namespace {

size_t ModeChanges(const std::vector<LiteralMode>& modes) {
  size_t changes = 0;
  for (size_t i = 1; i < modes.size(); ++i) changes += modes[i] != modes[i - 1] ? 1 : 0;
  return changes;
}

TEST(ZqLiteralModes, EveryModeCodesItsLiteral) {
  const std::vector<uint8_t> literals = test_data::RandomBytes(5000, 1);
  const std::vector<LiteralMode> modes = ScheduleLiteralModes(literals);
  ASSERT_EQ(modes.size(), literals.size());
  for (size_t i = 0; i < literals.size(); ++i) {
    ASSERT_TRUE(modes[i].Codes(literals[i])) << i;
    ASSERT_TRUE(modes[i].bits == 8 ? modes[i].base == 0 : modes[i].bits == 7);
  }
}

TEST(ZqLiteralModes, OneSevenBitModeForLiteralsOfOneRange) {
  for (uint8_t low : {uint8_t{0x00}, uint8_t{0x41}, uint8_t{0x80}, uint8_t{0xC0}}) {
    SCOPED_TRACE(low);
    const std::vector<LiteralMode> modes = ScheduleLiteralModes(test_data::RandomRange(1000, 2, low, 64));
    EXPECT_EQ(modes.front().bits, 7);
    EXPECT_EQ(ModeChanges(modes), 0u);
  }
}

TEST(ZqLiteralModes, SwitchesForAStretchOnlyWhenItPays) {
  // Around the stretch, 0x00 and 0x80 alternate: no 7-bit range codes both,
  // so they need 8 bits. A switch to 7 bits and back costs 17 + 9 bits and
  // saves 1 per literal.
  for (size_t stretch : {size_t{10}, size_t{20}, size_t{40}, size_t{200}}) {
    SCOPED_TRACE(stretch);
    std::vector<uint8_t> literals;
    for (size_t i = 0; i < 200; ++i) literals.push_back(i % 2 ? 0x80 : 0x00);
    const std::vector<uint8_t> text = test_data::RandomRange(stretch, 4, 'a', 26);
    literals.insert(literals.begin() + 100, text.begin(), text.end());
    const std::vector<LiteralMode> modes = ScheduleLiteralModes(literals);
    const bool worth = stretch >= 40;
    EXPECT_EQ(ModeChanges(modes), worth ? 2u : 0u);
    EXPECT_EQ(modes[100 + stretch / 2].bits, worth ? 7 : 8);
    EXPECT_EQ(modes.front().bits, 8);
  }
}

TEST(ZqLiteralModes, NoLiteralsNoModes) { EXPECT_TRUE(ScheduleLiteralModes({}).empty()); }

TEST(ZqOffsetWidths, KeepsWidthEightUnlessAChangePays) {
  // One far distance saves fewer bits than a width command costs.
  EXPECT_EQ(ScheduleOffsetWidths({50000}), std::vector<uint8_t>{8});
  // Distances below 256 cost least at width 8 (or tie with narrower ones).
  const std::vector<uint8_t> near = ScheduleOffsetWidths(std::vector<uint32_t>(100, 200));
  EXPECT_EQ(near, std::vector<uint8_t>(100, 8));
}

TEST(ZqOffsetWidths, WidensOnceForManyFarDistances) {
  std::vector<uint32_t> distances(100, 200);
  distances.insert(distances.end(), 100, 50000);
  const std::vector<uint8_t> widths = ScheduleOffsetWidths(distances);
  ASSERT_EQ(widths.size(), distances.size());
  for (size_t i = 0; i < 100; ++i) ASSERT_EQ(widths[i], 8) << i;
  for (size_t i = 100; i < 200; ++i) {
    ASSERT_EQ(widths[i], widths[100]) << i;
    // Width 8 would cost 22 bits for each; the best widths cost 18.
    ASSERT_EQ(DistanceCost(50000, widths[i]), 18u);
  }
}

TEST(ZqOffsetWidths, WidthsStayInTheRangeADistanceMayUse) {
  const std::vector<uint32_t> distances(50, 0xFFFFFFF0u);
  for (uint8_t w : ScheduleOffsetWidths(distances)) {
    EXPECT_GE(w, 1);
    EXPECT_LE(w, 31);
  }
}

}  // namespace
}  // namespace qx::zq
