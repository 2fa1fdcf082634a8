/*
 * Runs HorspoolFind and ByteSearch through the same checks: a table of fixed cases, every byte
 * value and 3-byte run of a known text, random texts compared with std::string::find, and inputs
 * whose match would lie just past the given length. Every test loops over kSearchers, so both
 * functions always get identical inputs, and Find adapts std::string to their pointer-and-length
 * signature.
 */
#include "standins/bmstrstr/byte_search.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace qx::standins {
namespace {

using SearchFunction = size_t (*)(const uint8_t*, size_t, const uint8_t*, size_t);

struct Searcher {
  const char* name;
  SearchFunction find;
};
// A search added to this array is run by every test below.
const Searcher kSearchers[] = {{"HorspoolFind", HorspoolFind}, {"ByteSearch", ByteSearch}};

// Passing size() rather than relying on a terminator lets zero bytes inside text and pattern count
// as ordinary bytes.
size_t Find(SearchFunction find, const std::string& text, const std::string& pattern) {
  return find(reinterpret_cast<const uint8_t*>(text.data()), text.size(),
              reinterpret_cast<const uint8_t*>(pattern.data()), pattern.size());
}

// The plain definition the searches must agree with.
size_t NaiveFind(const std::string& text, const std::string& pattern) {
  const size_t at = text.find(pattern);
  // Maps npos to the searches' own not-found value, so the comparison uses the name they return.
  return at == std::string::npos ? kNotFound : at;
}

std::string AllByteValues() {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
  return bytes;
}

TEST(ByteSearchTest, FindsFirstOccurrenceOrNothing) {
  // The explicit length of 10 keeps the embedded zero bytes; the C-string constructor would stop
  // at the first one.
  const std::string utf16_yahoo("Y\0a\0h\0o\0o\0", 10);
  const std::string all = AllByteValues();
  struct Case {
    const char* what;
    std::string text;
    std::string pattern;
    size_t expected;
  };
  // The cases cover the bounds (empty, one byte longer, exact fit), matches at both ends, repeated
  // and periodic patterns, a pattern whose pairs repeat (xyxyz has xy twice), zero and high bytes,
  // and patterns longer than 255 bytes, where ByteSearch clamps its stored shifts.
  const Case cases[] = {
      {"empty pattern in empty text", "", "", 0},
      {"empty pattern", "abc", "", 0},
      {"pattern in empty text", "", "a", kNotFound},
      {"pattern longer than text", "CallNext", "CallNextHookEx", kNotFound},
      {"pattern one longer than text", "abcd", "abcde", kNotFound},
      {"whole text", "CallNextHookEx", "CallNextHookEx", 0},
      {"match at start", "CallNextHookEx and more", "CallNextHookEx", 0},
      {"match at end", "imports: CallNextHookEx", "CallNextHookEx", 9},
      {"single byte at end", "xxxxy", "y", 4},
      {"two bytes at end", "xxxxyz", "yz", 4},
      {"first of two", "abXYcdXY", "XY", 2},
      {"repeated prefix", "aaaaaab", "aaab", 3},
      {"repeated prefix, no match", "aaaaaaa", "aaab", kNotFound},
      {"periodic pattern", "abababac", "ababac", 2},
      {"last pair repeats in the pattern", "xyzxyxyxyz", "xyxyz", 5},
      {"near misses", "CallNextHookE CallNextHookEy allNextHookEx", "CallNextHookEx", kNotFound},
      {"no match", "the quick brown fox", "keyboard", kNotFound},
      {"UTF-16 among zeros", std::string(64, '\0') + utf16_yahoo + std::string(8, '\0'), utf16_yahoo, 64},
      {"ASCII is not UTF-16", "Yahoo Yahoo", utf16_yahoo, kNotFound},
      {"zero bytes in the pattern", std::string("a\0\0b\0\0\0c", 8), std::string("\0\0\0c", 4), 4},
      {"all 256 values as pattern", "lead" + all + "tail", all, 4},
      {"all 256 values, one byte short", "lead" + all.substr(0, 255) + "tail", all, kNotFound},
      {"pattern over 256 bytes", std::string(300, 'a') + "b" + all + all, all + all, 301},
      {"high bytes", "\x7f\x80\xfe\xff\xff\x00", "\xfe\xff\xff", 2},
  };
  for (const Searcher& searcher : kSearchers) {
    for (const Case& c : cases) {
      EXPECT_EQ(Find(searcher.find, c.text, c.pattern), c.expected) << searcher.name << ": " << c.what;
    }
  }
}

TEST(ByteSearchTest, EveryByteValueAndPairIsFoundAtItsPlace) {
  // Text: all 256 values twice; each value and each adjacent pair first
  // occurs in the first copy.
  const std::string all = AllByteValues();
  const std::string text = all + all;
  for (const Searcher& searcher : kSearchers) {
    for (size_t b = 0; b < 256; ++b) {
      EXPECT_EQ(Find(searcher.find, text, all.substr(b, 1)), b) << searcher.name << " byte " << b;
      // substr would shorten a pattern starting at 254 or 255 to fewer than three bytes, so those
      // starts are skipped to keep every pattern exactly three bytes long.
      if (b + 3 <= 256) {
        EXPECT_EQ(Find(searcher.find, text, all.substr(b, 3)), b) << searcher.name << " at " << b;
      }
    }
  }
}

// Random texts over small alphabets give many partial matches. The bytes
// 0x00, 0x01, 0x10 and 0x11 include pairs that share a slot of the hashed
// pair table (0x00 0x00 and 0x01 0x10), so wrong shifts after a collision
// show up here.
TEST(ByteSearchTest, AgreesWithPlainSearchOnRandomTexts) {
  // The two-letter and three-letter alphabets and the four-byte one produce many partial matches,
  // and the full 256 values produce few.
  const std::string alphabets[] = {"ab", "abc", std::string("\x00\x01\x10\x11", 4), AllByteValues()};
  // A fixed seed makes every run draw the same texts, so a reported round number can be
  // reproduced.
  std::mt19937 random(20261213);
  for (const Searcher& searcher : kSearchers) {
    for (const std::string& alphabet : alphabets) {
      std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
      for (int round = 0; round < 2000; ++round) {
        // Texts of 0 to 200 bytes against patterns of 1 to 12 bytes mean some patterns are longer
        // than their text.
        std::string text(std::uniform_int_distribution<size_t>(0, 200)(random), '\0');
        for (char& c : text) c = alphabet[pick(random)];
        std::string pattern(std::uniform_int_distribution<size_t>(1, 12)(random), '\0');
        for (char& c : pattern) c = alphabet[pick(random)];
        // ASSERT stops at the first disagreement instead of reporting thousands of follow-on
        // failures.
        ASSERT_EQ(Find(searcher.find, text, pattern), NaiveFind(text, pattern))
            << searcher.name << " alphabet size " << alphabet.size() << " round " << round;
      }
    }
  }
}

TEST(ByteSearchTest, ReadsOnlyTheGivenRange) {
  // The pattern sits just past the given length: it must not be found, and
  // under the sanitizers a read past the heap block would fail the run.
  const std::string pattern = "CallNextHookEx";
  for (const Searcher& searcher : kSearchers) {
    for (size_t length = 0; length < 40; ++length) {
      // The vector's heap block holds exactly `length` bytes, so any read past it lands outside
      // the allocation.
      std::vector<uint8_t> text(length, 'x');
      const std::string full = std::string(length, 'x') + pattern;
      EXPECT_EQ(searcher.find(text.data(), text.size(), reinterpret_cast<const uint8_t*>(pattern.data()),
                              pattern.size()),
                kNotFound)
          << searcher.name << " length " << length;
      // Cutting the text one byte short of the full pattern leaves all but its last byte in range,
      // so only a read past the given length could produce a match.
      EXPECT_EQ(Find(searcher.find, full.substr(0, length + pattern.size() - 1), pattern), kNotFound);
    }
  }
}

}  // namespace
}  // namespace qx::standins
