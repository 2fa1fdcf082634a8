// How qxscan writes the names of scanned objects: escaped for the plain
// report, so that no name can break a line, move the cursor or fake another
// line; exact (as hex) beside the JSON text wherever the text alone would
// lose bytes.
#pragma once

#include <cstddef>
#include <string>

#include "common/base/utf8.h"

namespace qx::qxscan {

// The character set names are shown in. kUtf8: a terminal reading UTF-8
// (POSIX). kAnsi: a Windows console, where every byte from 0x80 up is a
// character of the ANSI code page.
enum class NameEncoding { kUtf8, kAnsi };

// The name for one line of the plain report. Every byte that is not a
// printable character of the encoding is written as an escape, and "\" is
// doubled, so the result holds only printable characters and reads back to
// exactly the original bytes:
//   \\  a backslash            \n \r \t  line feed, carriage return, tab
//   \xHH  any other byte below 0x20, 0x7F, and under kUtf8: each byte of a
//         sequence that is not valid UTF-8, of a C1 control (U+0080 to
//         U+009F) and of the characters that break lines or turn the text
//         direction (U+200E, U+200F, U+2028 to U+202E, U+2066 to U+2069).
std::string EscapeName(const std::string& name, NameEncoding encoding);

// The bytes as lower-case hex pairs, without separators.
std::string HexBytes(const std::string& bytes);

}  // namespace qx::qxscan
