// The match finders against a brute-force search: with enough depth, every
// length must come with the nearest distance that matches that far.
#include "common/zq/zq_match_finder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "common/zq/zq_test_data.h"

namespace qx::zq {
namespace {

// Smallest distance with a match of at least `length` at pos (0 if none).
uint32_t NearestDistance(const std::vector<uint8_t>& data, uint32_t pos, uint32_t length) {
  for (uint32_t d = 1; d <= pos; ++d) {
    if (MatchLength(&data[pos], &data[pos - d], static_cast<uint32_t>(data.size()) - pos) >= length) return d;
  }
  return 0;
}

void ExpectNearestMatches(MatchFinder::Method method, const std::vector<uint8_t>& data) {
  constexpr uint32_t kNice = 24;
  const uint32_t size = static_cast<uint32_t>(data.size());
  MatchFinder finder(data.data(), size, method, 1 << 20, kNice);
  std::vector<Match> matches(finder.max_matches());
  uint32_t lost_pairs = 0;
  for (uint32_t pos = 0; pos < size; ++pos) {
    const uint32_t max_length = std::min<uint32_t>(size - pos, 40);
    const size_t count = finder.Find(pos, max_length, matches.data());
    // Longest match at all, at most max_length.
    uint32_t longest = 0;
    while (longest < max_length && NearestDistance(data, pos, longest + 1) != 0) ++longest;
    if (count == 0) {
      // Only 2-byte matches may be left out: those beyond the near range,
      // and now and then one that a hashed 2-byte table lost.
      ASSERT_LE(longest, 2u) << pos;
      if (longest == 2 && NearestDistance(data, pos, 2) <= 638) ++lost_pairs;
      continue;
    }
    ASSERT_EQ(matches[count - 1].length, std::min(longest, max_length)) << pos;
    uint32_t covered = 1;
    for (size_t i = 0; i < count; ++i) {
      ASSERT_GT(matches[i].length, covered) << pos;
      for (uint32_t length = std::max(covered + 1, 3u); length <= matches[i].length; ++length) {
        ASSERT_EQ(matches[i].distance, NearestDistance(data, pos, length)) << pos << " length " << length;
      }
      covered = matches[i].length;
    }
  }
  EXPECT_LT(lost_pairs, size / 100);
}

TEST(ZqMatchFinder, FindsTheNearestMatchOfEveryLength) {
  // Few distinct bytes make many overlapping matches of every length.
  const std::vector<uint8_t> data = test_data::RandomRange(3000, 1, 'a', 3);
  for (auto method : {MatchFinder::Method::kHashChain, MatchFinder::Method::kBinaryTree}) {
    SCOPED_TRACE(static_cast<int>(method));
    ExpectNearestMatches(method, data);
  }
}

TEST(ZqMatchFinder, TreeStaysCorrectAcrossSkippedPositions) {
  // The tree must also take in the positions that are only skipped.
  const std::vector<uint8_t> data = test_data::Text(4000, 2);
  const uint32_t size = static_cast<uint32_t>(data.size());
  MatchFinder finder(data.data(), size, MatchFinder::Method::kBinaryTree, 1 << 20, 16);
  std::vector<Match> matches(finder.max_matches());
  for (uint32_t pos = 0; pos < size; ++pos) {
    if (pos % 3 != 0) {
      finder.Skip(pos);
      continue;
    }
    const size_t count = finder.Find(pos, size - pos, matches.data());
    for (size_t i = 0; i < count; ++i) {
      const Match& m = matches[i];
      ASSERT_LE(m.distance, pos);
      ASSERT_GE(MatchLength(&data[pos], &data[pos - m.distance], size - pos), m.length) << pos;
      if (m.length >= 3) {
        ASSERT_EQ(m.distance, NearestDistance(data, pos, m.length)) << pos;
      }
    }
  }
}

TEST(ZqMatchFinder, ExtendsMatchesBeyondTheNiceLength) {
  const std::vector<uint8_t> data(1000, 7);
  MatchFinder finder(data.data(), 1000, MatchFinder::Method::kBinaryTree, 16, 32);
  std::vector<Match> matches(finder.max_matches());
  finder.Skip(0);
  const size_t count = finder.Find(1, 900, matches.data());
  ASSERT_GE(count, 1u);
  EXPECT_EQ(matches[count - 1].length, 900u);
  EXPECT_EQ(matches[count - 1].distance, 1u);
}

}  // namespace
}  // namespace qx::zq
