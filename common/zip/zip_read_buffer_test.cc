#include "common/zip/zip_read_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace qx::zip_internal {
namespace {

using Origin = ReadBuffer::Origin;

// A file in memory that hands out at most `max_chunk` bytes per read (as a
// pipe-like short read would), fails every read that touches `bad_offset`,
// and counts its reads.
class MemorySource final : public ReadSource {
 public:
  explicit MemorySource(std::string content) : content_(std::move(content)) {}
  int64_t ReadAt(uint64_t offset, uint8_t* out, uint32_t n) override {
    ++reads;
    if (offset >= content_.size() || n == 0) return 0;
    uint64_t take = std::min<uint64_t>({n, content_.size() - offset, max_chunk});
    if (bad_offset >= offset && bad_offset < offset + take) {
      if (bad_offset == offset) return -1;
      take = bad_offset - offset;
    }
    std::memcpy(out, content_.data() + offset, static_cast<size_t>(take));
    return static_cast<int64_t>(take);
  }
  bool Size(uint64_t* size) override {
    *size = content_.size();
    return true;
  }

  uint64_t max_chunk = UINT64_MAX;
  uint64_t bad_offset = UINT64_MAX;
  int reads = 0;

 private:
  std::string content_;
};

std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
  return s;
}

// Random seeks of every origin and reads of every size, including past the
// end and larger than the window, give exactly what a plain file position
// over the same bytes gives.
// Both for a file above the size read whole and for one below it (read
// whole after the first seek from its end).
TEST(ReadBufferTest, MatchesPlainFileUnderRandomSeeksAndReads) {
  for (const size_t size : {size_t{ReadBuffer::kWholeFileSize} + 3 * ReadBuffer::kWindowSize + 1234,
                            size_t{3} * ReadBuffer::kWindowSize + 1234}) {
    for (uint64_t max_chunk : {UINT64_MAX, uint64_t{7}, uint64_t{4096}}) {
      SCOPED_TRACE("size " + std::to_string(size) + " chunk " + std::to_string(max_chunk));
      const std::string content = Pattern(size);
      MemorySource source(content);
      source.max_chunk = max_chunk;
      ReadBuffer buffer(&source);
      std::mt19937 random(42);
      uint64_t expected_position = 0;
      for (int step = 0; step < 3000; ++step) {
        const uint32_t op = random() % 4;
        if (op == 0) {
          const uint64_t offset = random() % (content.size() + 100);
          ASSERT_TRUE(buffer.Seek(offset, Origin::kSet));
          expected_position = offset;
        } else if (op == 1) {
          const uint64_t offset = random() % 2000;
          ASSERT_TRUE(buffer.Seek(offset, Origin::kCurrent));
          expected_position += offset;
        } else if (op == 2) {
          const uint64_t offset = random() % 3;
          ASSERT_TRUE(buffer.Seek(offset, Origin::kEnd));
          expected_position = content.size() + offset;
        }
        const uint32_t sizes[] = {1, 2, 4, 30, 1028, ReadBuffer::kWindowSize - 1, ReadBuffer::kWindowSize + 5};
        const uint32_t n = sizes[random() % 7];
        std::vector<uint8_t> out(n, 0xEE);
        const uint32_t got = buffer.Read(out.data(), n);
        const uint64_t available = expected_position < content.size() ? content.size() - expected_position : 0;
        const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(n, available));
        ASSERT_EQ(got, want) << "step " << step;
        ASSERT_EQ(0, std::memcmp(out.data(), content.data() + (want ? expected_position : 0), want)) << "step " << step;
        expected_position += want;
        ASSERT_EQ(buffer.Tell(), expected_position);
      }
      EXPECT_FALSE(buffer.failed());
      if (size > ReadBuffer::kWholeFileSize) {
        EXPECT_EQ(nullptr, buffer.View(0, 1));
      }
    }
  }
}

// The two ways minizip walks a file: byte-wise forwards through headers and
// chunk-wise backwards from the end looking for the end records. Both must
// be served by a few positioned reads.
TEST(ReadBufferTest, ByteReadsAndBackwardSearchUseFewReads) {
  const std::string content = Pattern(200000);
  MemorySource source(content);
  ReadBuffer buffer(&source);
  ASSERT_TRUE(buffer.Seek(0, Origin::kSet));
  for (size_t i = 0; i < 100000; ++i) {
    uint8_t byte = 0;
    ASSERT_EQ(buffer.Read(&byte, 1), 1u);
    ASSERT_EQ(static_cast<char>(byte), content[i]);
  }
  EXPECT_LE(source.reads, 2);

  source.reads = 0;
  for (uint64_t back = 1028; back < 0xFFFF; back += 1024) {
    ASSERT_TRUE(buffer.Seek(content.size() - back, Origin::kSet));
    std::vector<uint8_t> chunk(1028);
    ASSERT_EQ(buffer.Read(chunk.data(), 1028), 1028u);
    ASSERT_EQ(0, std::memcmp(chunk.data(), content.data() + content.size() - back, 1028));
  }
  EXPECT_LE(source.reads, 3);
}

// A small file whose size a seek from its end told is read whole at the
// next read, in one read of the source (or a few, when the source gives
// short reads), and served from memory from then on; a file that gives less
// than its size is read through the window instead, as far as it goes.
TEST(ReadBufferTest, SmallFileIsReadWholeOnceItsSizeIsKnown) {
  const std::string content = Pattern(100000);
  MemorySource source(content);
  ReadBuffer buffer(&source);
  ASSERT_TRUE(buffer.Seek(22, Origin::kEnd));
  EXPECT_EQ(0, source.reads);
  std::vector<uint8_t> out(70000);
  ASSERT_TRUE(buffer.Seek(content.size() - 70000, Origin::kSet));
  ASSERT_EQ(buffer.Read(out.data(), 70000), 70000u);  // as large as the window: would be read directly
  EXPECT_EQ(0, std::memcmp(out.data(), content.data() + content.size() - 70000, 70000));
  for (uint64_t at : {uint64_t{0}, uint64_t{99999}, uint64_t{50000}, uint64_t{100000}, uint64_t{200000}}) {
    ASSERT_TRUE(buffer.Seek(at, Origin::kSet));
    const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(1000, at < content.size() ? content.size() - at : 0));
    ASSERT_EQ(buffer.Read(out.data(), 1000), want) << at;
    EXPECT_EQ(0, std::memcmp(out.data(), content.data() + std::min<uint64_t>(at, content.size()), want)) << at;
  }
  // Views of what is held, and none past it.
  const uint8_t* view = buffer.View(50000, 100);
  ASSERT_NE(nullptr, view);
  EXPECT_EQ(0, std::memcmp(view, content.data() + 50000, 100));
  EXPECT_NE(nullptr, buffer.View(100000, 0));
  EXPECT_EQ(nullptr, buffer.View(99990, 20));
  EXPECT_EQ(nullptr, buffer.View(200000, 1));
  EXPECT_EQ(1, source.reads);
  EXPECT_FALSE(buffer.failed());

  // Short reads from the source: still read whole, in pieces. An error
  // part-way: the bytes before it are served, then the error shows.
  struct Case {
    const char* what;
    uint64_t max_chunk;
    uint64_t bad_offset;
    uint64_t at;
    uint32_t got;
    bool failed;
    int reads;  // of the source, by the end; -1: any number
  };
  const Case kCases[] = {
      {"short reads", 30000, UINT64_MAX, 0, 20000, false, 4},  // the whole file in 4 pieces
      {"error part-way", UINT64_MAX, 60000, 50000, 10000, true, -1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    MemorySource odd(content);
    odd.max_chunk = c.max_chunk;
    odd.bad_offset = c.bad_offset;
    ReadBuffer odd_buffer(&odd);
    ASSERT_TRUE(odd_buffer.Seek(0, Origin::kEnd));
    ASSERT_TRUE(odd_buffer.Seek(c.at, Origin::kSet));
    EXPECT_EQ(odd_buffer.Read(out.data(), 20000), c.got);
    EXPECT_EQ(0, std::memcmp(out.data(), content.data() + c.at, c.got));
    EXPECT_EQ(c.failed, odd_buffer.failed());
    EXPECT_EQ(c.failed, odd_buffer.View(0, 10) == nullptr);  // nothing held when the file could not be read whole
    if (c.reads >= 0) {
      for (int i = 0; i < 10; ++i) odd_buffer.Read(out.data(), 20000);
      EXPECT_EQ(c.reads, odd.reads);
    }
  }
}

// Seeks that would leave the file's address range fail without moving.
TEST(ReadBufferTest, RefusesSeeksBeyondRange) {
  MemorySource source(Pattern(100));
  ReadBuffer buffer(&source);
  ASSERT_TRUE(buffer.Seek(10, Origin::kSet));
  EXPECT_FALSE(buffer.Seek(UINT64_MAX, Origin::kSet));
  EXPECT_FALSE(buffer.Seek(static_cast<uint64_t>(INT64_MAX), Origin::kCurrent));
  EXPECT_FALSE(buffer.Seek(static_cast<uint64_t>(INT64_MAX), Origin::kEnd));
  EXPECT_EQ(buffer.Tell(), 10u);
  EXPECT_TRUE(buffer.Seek(static_cast<uint64_t>(INT64_MAX), Origin::kSet));
  uint8_t byte = 0;
  EXPECT_EQ(buffer.Read(&byte, 1), 0u);
  EXPECT_FALSE(buffer.failed());
}

// A read error ends the read short, keeps the bytes before it and is
// reported by failed(); data already buffered stays readable.
TEST(ReadBufferTest, ReadErrorGivesShortReadAndSetsFailed) {
  const std::string content = Pattern(1000);
  MemorySource source(content);
  source.bad_offset = 600;
  ReadBuffer buffer(&source);
  std::vector<uint8_t> out(1000);
  EXPECT_EQ(buffer.Read(out.data(), 1000), 600u);
  EXPECT_EQ(0, std::memcmp(out.data(), content.data(), 600));
  EXPECT_TRUE(buffer.failed());
  EXPECT_EQ(buffer.Tell(), 600u);
  ASSERT_TRUE(buffer.Seek(100, Origin::kSet));
  EXPECT_EQ(buffer.Read(out.data(), 50), 50u);
  EXPECT_EQ(0, std::memcmp(out.data(), content.data() + 100, 50));
}

}  // namespace
}  // namespace qx::zip_internal
