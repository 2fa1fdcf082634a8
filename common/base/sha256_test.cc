/*
 * Checks Sha256 three ways. First, one-shot digests of published test messages. Second, agreement
 * between incremental and one-shot hashing when input arrives in pieces that straddle the 64-byte
 * block and padding boundaries. Third, the hex text form in both directions, including the inputs
 * ParseSha256Hex must refuse.
 */
#include "common/base/sha256.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace qx {
namespace {

// The standard's example messages and well-known published digests.
TEST(Sha256Test, StandardVectors) {
  struct Case {
    std::string message;
    const char* digest;
  };
  // Runs from the empty message to a million bytes, which spans many 64-byte blocks.
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
       "nopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {"The quick brown fox jumps over the lazy dog",
       "d7a8fbb307d7809469ca9abcb0082e4f8d5651e46d3cdb762d02d0bf37c9e592"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Sha256Hex(Sha256Of(c.message.data(), c.message.size())), c.digest) << c.message.size() << " bytes";
  }
}

// Lengths around the padding boundaries (55, 56, 63, 64 bytes) fed in
// pieces of every size must give the one-shot digest.
TEST(Sha256Test, PiecesGiveTheSameDigestAsOneCall) {
  std::string message;
  // Because 7 is odd, i*7+3 keeps the low byte distinct for every i below 256, so all 200 bytes
  // differ.
  for (int i = 0; i < 200; ++i) message += static_cast<char>(i * 7 + 3);
  // 55 is the longest message whose padding byte and 8-byte length fit in one block; 56 needs a
  // second block.
  for (size_t length : {0u, 1u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 200u}) {
    const Sha256Digest whole = Sha256Of(message.data(), length);
    for (size_t piece : {1u, 3u, 63u, 64u, 65u}) {
      Sha256 hash;
      // The last piece takes whatever remains, so uneven lengths end with a shorter Update, and
      // length 0 makes no Update at all.
      for (size_t at = 0; at < length; at += piece) hash.Update(message.data() + at, std::min(piece, length - at));
      EXPECT_EQ(hash.Finish(), whole) << "length " << length << ", pieces of " << piece;
    }
  }
}

TEST(Sha256Test, HexRoundTripAndRefusals) {
  const Sha256Digest digest = Sha256Of("abc", 3);
  Sha256Digest back{};
  ASSERT_TRUE(ParseSha256Hex(Sha256Hex(digest), &back));
  EXPECT_EQ(back, digest);
  std::string upper = Sha256Hex(digest);
  // Upper-casing every digit checks that ParseSha256Hex accepts either case.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ASSERT_TRUE(ParseSha256Hex(upper, &back));
  EXPECT_EQ(back, digest);
  // These are refused: empty text, one digit short, one digit over, and 64 characters whose last
  // one is a non-hex letter or a space.
  for (const std::string& bad : {std::string(), std::string(63, '0'), std::string(65, '0'), std::string(63, '0') + "g",
                                 std::string(63, '0') + " "}) {
    EXPECT_FALSE(ParseSha256Hex(bad, &back)) << '"' << bad << '"';
  }
}

}  // namespace
}  // namespace qx
