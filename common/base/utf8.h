// Well-formed UTF-8: no overlong forms, no surrogates, nothing above
// U+10FFFF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qx {

// Length of the well-formed UTF-8 sequence that starts at text[i] (1 for
// ASCII) and its code point, or 0 when none does. i must be inside text.
size_t Utf8Sequence(const std::string& text, size_t i, uint32_t* code_point);
size_t Utf8SequenceLength(const std::string& text, size_t i);

bool IsValidUtf8(const std::string& text);

}  // namespace qx
