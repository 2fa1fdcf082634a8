/*
 * Checks the quarantine codec on real files in a scratch folder: header round trips and the
 * headers DecodeHeader must refuse, that ScrambleBody undoes itself and gives the same bytes
 * whatever the piece sizes, EncodeFile and DecodeFile round trips at sizes around the 64 KiB chunk
 * edge, and that damaged or mismatched stored files are refused with the target left as it was.
 * The test data comes from SomeBytes, which gives the same bytes on every run.
 */
#include "mainprog/quarantine_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/port/file_system.h"
#include "common/port/scratch_folder.h"

namespace qx::mainprog {
namespace {

// A linear congruential generator with a fixed seed, keeping the top 8 bits of each state, so
// every run and every size gets the same bytes.
std::string SomeBytes(size_t n) {
  std::string bytes(n, '\0');
  uint32_t seed = 12345;
  for (char& b : bytes) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<char>(seed >> 24);
  }
  return bytes;
}

TEST(QuarantineCodecTest, HeaderRoundTripAndRefusals) {
  QuarantineHeader header;
  header.size = 123456789;
  header.digest = Sha256Of("abc", 3);
  std::vector<uint8_t> bytes = EncodeHeader(header);
  ASSERT_EQ(bytes.size(), kHeaderSize);
  QuarantineHeader back;
  ASSERT_TRUE(DecodeHeader(bytes.data(), bytes.size(), &back));
  EXPECT_EQ(back.size, header.size);
  EXPECT_EQ(back.digest, header.digest);

  // One byte short of kHeaderSize.
  EXPECT_FALSE(DecodeHeader(bytes.data(), kHeaderSize - 1, &back)) << "short";
  std::vector<uint8_t> bad = bytes;
  bad[0] = 'X';
  EXPECT_FALSE(DecodeHeader(bad.data(), bad.size(), &back)) << "magic";
  bad = bytes;
  // The last reserved byte set to 1.
  bad[kHeaderSize - 1] = 1;
  EXPECT_FALSE(DecodeHeader(bad.data(), bad.size(), &back)) << "reserved bytes";
  // EncodeHeader writes any size, but DecodeHeader must refuse one above the limit.
  header.size = kMaxQuarantinedBytes + 1;
  bad = EncodeHeader(header);
  EXPECT_FALSE(DecodeHeader(bad.data(), bad.size(), &back)) << "a size above the limit is never believed";
}

TEST(QuarantineCodecTest, ScrambleIsItsOwnInverseAndPieceIndependent) {
  const std::string plain = SomeBytes(5000);
  std::string whole = plain;
  ScrambleBody(0, reinterpret_cast<uint8_t*>(&whole[0]), whole.size());
  EXPECT_NE(whole, plain);
  std::string pieces = plain;
  // 333 bytes is 41 groups of 8 plus 5, so piece boundaries fall inside KeyAt's 8-byte groups; the
  // last piece, at 4995, holds 5 bytes.
  for (size_t at = 0; at < pieces.size(); at += 333) {
    ScrambleBody(at, reinterpret_cast<uint8_t*>(&pieces[at]), std::min<size_t>(333, pieces.size() - at));
  }
  EXPECT_EQ(pieces, whole);
  ScrambleBody(0, reinterpret_cast<uint8_t*>(&whole[0]), whole.size());
  EXPECT_EQ(whole, plain);
  // A run of one byte value (as in a signature's padding) comes out varied.
  std::string zeros(64, '\0');
  ScrambleBody(0, reinterpret_cast<uint8_t*>(&zeros[0]), zeros.size());
  // Looks for 8 bytes in a row equal to the first scrambled byte anywhere in the 64; none must be
  // found.
  EXPECT_EQ(zeros.find(std::string(8, zeros[0])), std::string::npos);
}

class QuarantineFileTest : public ::testing::Test {
 protected:
  port::ScratchFolder folder_{"codec"};
};

TEST_F(QuarantineFileTest, EncodeDecodeRoundTripAtChunkEdges) {
  // Empty, one byte, one below, at and one above the 65536-byte chunk, and 200000 bytes (three
  // full chunks plus 3392).
  for (size_t size : {size_t{0}, size_t{1}, size_t{65535}, size_t{65536}, size_t{65537}, size_t{200000}}) {
    SCOPED_TRACE(size);
    const std::string plain = SomeBytes(size);
    const std::string source = folder_.WriteFile("pest.exe", plain);
    const std::string stored = folder_.Child("1.qxq");
    QuarantineHeader header;
    ASSERT_EQ(EncodeFile(source, stored, &header), CodecResult::kOk);
    EXPECT_EQ(header.size, size);
    EXPECT_EQ(header.digest, Sha256Of(plain.data(), plain.size()));
    const std::string encoded = port::ScratchFolder::ReadFile(stored);
    ASSERT_EQ(encoded.size(), kHeaderSize + size);
    // Checks only files of at least 64 bytes, so a 32-byte plain run from the middle exists to be
    // searched for.
    if (size >= 64) {
      EXPECT_EQ(encoded.find(plain.substr(size / 2, 32)), std::string::npos) << "no plain run left";
    }
    const std::string restored = folder_.Child("restored.exe");
    ASSERT_EQ(DecodeFile(stored, restored, header), CodecResult::kOk);
    EXPECT_EQ(port::ScratchFolder::ReadFile(restored), plain);
    // Encoding again onto the stored file that now exists must fail.
    EXPECT_EQ(EncodeFile(source, stored, &header), CodecResult::kTargetUnwritable) << "never replaces";
    port::DeletePath(stored);
    port::DeletePath(restored);
  }
}

// One changed byte, a cut file or an index that names other bytes: nothing
// is written, and a file already at the target stays as it was.
TEST_F(QuarantineFileTest, DamageIsCaughtBeforeAnythingIsWritten) {
  const std::string plain = SomeBytes(1000);
  const std::string stored = folder_.Child("1.qxq");
  QuarantineHeader header;
  ASSERT_EQ(EncodeFile(folder_.WriteFile("pest.exe", plain), stored, &header), CodecResult::kOk);
  const std::string good = port::ScratchFolder::ReadFile(stored);
  const std::string target = folder_.WriteFile("target.exe", "keep me");

  std::string flipped = good;
  // Flips one body byte: header and length still pass, so only the final digest check catches it.
  flipped[kHeaderSize + 500] ^= 1;
  // One byte cut from the end fails the length check before any part file is made.
  std::string cut = good.substr(0, good.size() - 1);
  for (const std::string& damaged : {flipped, cut}) {
    folder_.WriteFile("1.qxq", damaged);
    EXPECT_EQ(DecodeFile(stored, target, header), CodecResult::kDamaged);
    EXPECT_EQ(port::ScratchFolder::ReadFile(target), "keep me");
  }
  folder_.WriteFile("1.qxq", good);
  QuarantineHeader other = header;
  // A good stored file whose index entry names another digest.
  other.digest[0] ^= 1;
  EXPECT_EQ(DecodeFile(stored, target, other), CodecResult::kDamaged) << "index and file disagree";
  EXPECT_EQ(DecodeFile(folder_.Child("missing.qxq"), target, header), CodecResult::kStoredUnreadable);
  EXPECT_EQ(port::ScratchFolder::ReadFile(target), "keep me");
  port::PathAttributes attributes;
  // After every refusal above, no ".qxpart" file is left behind.
  EXPECT_FALSE(port::GetPathAttributes(target + ".qxpart", &attributes)) << "no part file left";
  EXPECT_EQ(EncodeFile(folder_.Child("missing.exe"), folder_.Child("2.qxq"), &header), CodecResult::kSourceUnreadable);
}

}  // namespace
}  // namespace qx::mainprog
