// Boyer-Moore-Horspool byte-sequence search, the body of the BMStrStr.dll
// stand-in (BMBinBin) and of its benchmark. Portable: no OS headers.
//
// Both functions return the offset of the first occurrence of `pattern` in
// `text`, or kNotFound. An empty pattern occurs at offset 0 (as with memmem);
// a pattern longer than the text never occurs. They read only the bytes
// [text, text + text_length) and [pattern, pattern + pattern_length), keep no
// state between calls and may run on any number of threads at once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qx::standins {

constexpr size_t kNotFound = static_cast<size_t>(-1);

// Classic Horspool: one 256-entry shift table keyed by the byte under the
// window's last position.
size_t HorspoolFind(const uint8_t* text, size_t text_length, const uint8_t* pattern, size_t pattern_length);

// Horspool keyed by the last two bytes under the window (a 2-gram shift
// table), which keeps long shifts over text that repeats single pattern
// bytes (zero padding against UTF-16 patterns, ASCII against ASCII). This is
// the search BMBinBin uses.
size_t ByteSearch(const uint8_t* text, size_t text_length, const uint8_t* pattern, size_t pattern_length);

}  // namespace qx::standins
