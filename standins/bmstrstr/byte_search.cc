#include "standins/bmstrstr/byte_search.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace qx::standins {
namespace {

// Shifts are stored in one byte; a smaller shift than the true one is always
// safe, so longer shifts are clamped.
constexpr size_t kMaxStoredShift = 255;

// The 2-gram table is hashed to 4096 entries so that it stays in the L1 cache;
// a collision only shortens a shift.
constexpr size_t kPairTableBits = 12;
constexpr size_t kPairTableSize = size_t{1} << kPairTableBits;

inline size_t PairHash(uint8_t first, uint8_t second) {
  return ((size_t{first} << 4) ^ size_t{second}) & (kPairTableSize - 1);
}

inline bool SameBytes(const uint8_t* a, const uint8_t* b, size_t n) { return n == 0 || std::memcmp(a, b, n) == 0; }

size_t FindSingleByte(const uint8_t* text, size_t text_length, uint8_t byte) {
  const void* hit = std::memchr(text, byte, text_length);
  return hit ? static_cast<size_t>(static_cast<const uint8_t*>(hit) - text) : kNotFound;
}

// How common a byte is in module files, lower is rarer: zero padding and
// 0xFF first, then lowercase text, digits and punctuation, then uppercase
// letters; other bytes (code, data) are taken as evenly spread. Letters are
// ranked by their frequency in English text. Only the order matters.
int Commonness(uint8_t byte) {
  static constexpr char kLettersByFrequency[] = "zqjxkvbpygfwmucldrhsnioate";  // rare to common
  if (byte == 0x00) return 1000;
  if (byte == 0xFF) return 900;
  const char* letter = nullptr;
  for (const char* p = kLettersByFrequency; *p; ++p) {
    if (*p == byte || *p - 'a' + 'A' == byte) letter = p;
  }
  const int letter_rank = letter ? static_cast<int>(letter - kLettersByFrequency) : 0;
  if (byte >= 'a' && byte <= 'z') return 200 + letter_rank;
  if (byte >= 0x20 && byte < 0x7F && !(byte >= 'A' && byte <= 'Z')) return 150;
  if (byte >= 'A' && byte <= 'Z') return 100 + letter_rank;
  return 10;
}

// The position of the pattern's rarest byte (the last of equals).
size_t RarestPosition(const uint8_t* pattern, size_t m) {
  size_t best = m - 1;
  for (size_t j = m; j-- > 0;) {
    if (Commonness(pattern[j]) < Commonness(pattern[best])) best = j;
  }
  return best;
}

}  // namespace

size_t HorspoolFind(const uint8_t* text, size_t text_length, const uint8_t* pattern, size_t pattern_length) {
  if (pattern_length == 0) return 0;
  if (pattern_length > text_length) return kNotFound;
  const size_t m = pattern_length;
  std::array<size_t, 256> shift;
  shift.fill(m);
  for (size_t j = 0; j + 1 < m; ++j) shift[pattern[j]] = m - 1 - j;
  const uint8_t last = pattern[m - 1];
  for (size_t i = 0; i <= text_length - m;) {
    const uint8_t c = text[i + m - 1];
    if (c == last && SameBytes(text + i, pattern, m - 1)) return i;
    i += shift[c];
  }
  return kNotFound;
}

size_t ByteSearch(const uint8_t* text, size_t text_length, const uint8_t* pattern, size_t pattern_length) {
  if (pattern_length == 0) return 0;
  if (pattern_length > text_length) return kNotFound;
  if (pattern_length == 1) return FindSingleByte(text, text_length, pattern[0]);
  const size_t m = pattern_length;
  // The window [i, i + m) is judged by its last pair (text[i+m-2], text[i+m-1]).
  // A pair absent from the pattern lets the window move by m - 1 (the last
  // byte may still be the pattern's first); a pair that ends at pattern
  // position j + 1 moves it by m - 2 - j; where several pattern pairs share
  // a slot, the rightmost (smallest shift) wins. Shift 0 marks the slot of
  // the pattern's own last pair: compare, then move by `after_match`.
  const uint8_t default_shift = static_cast<uint8_t>(std::min(m - 1, kMaxStoredShift));
  std::array<uint8_t, kPairTableSize> shift;
  shift.fill(default_shift);
  for (size_t j = 0; j + 1 < m; ++j) {
    shift[PairHash(pattern[j], pattern[j + 1])] = static_cast<uint8_t>(std::min(m - 2 - j, kMaxStoredShift));
  }
  // Every pair hashing to the last pair's slot lands on the 0, so the move
  // after a failed compare is the shift of the rightmost earlier pair with
  // that hash, which is safe for whichever of those pairs the text held.
  const size_t last_slot = PairHash(pattern[m - 2], pattern[m - 1]);
  size_t after_match = m - 1;
  for (size_t j = 0; j + 2 < m; ++j) {
    if (PairHash(pattern[j], pattern[j + 1]) == last_slot) after_match = m - 2 - j;
  }
  // A window can hold the pattern only where the text has the pattern's
  // rarest byte at the same place, so memchr (which scans many bytes per
  // step) jumps to the next such window; from there the Horspool shift of
  // that window moves on when it is longer.
  const size_t rare = RarestPosition(pattern, m);
  const uint8_t rare_byte = pattern[rare];
  const size_t last_window = text_length - m;
  const uint8_t* const end_pair = text + m - 2;  // the pair of window 0
  for (size_t i = 0; i <= last_window;) {
    const void* hit = std::memchr(text + i + rare, rare_byte, last_window - i + 1);
    if (hit == nullptr) break;
    i = static_cast<size_t>(static_cast<const uint8_t*>(hit) - text) - rare;
    const size_t s = shift[PairHash(end_pair[i], end_pair[i + 1])];
    if (s != 0) {
      i += s;
      continue;
    }
    if (SameBytes(text + i, pattern, m)) return i;
    i += after_match;
  }
  return kNotFound;
}

}  // namespace qx::standins
