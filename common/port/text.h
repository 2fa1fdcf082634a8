// Text at the edges of the programs. Inside, every path and name is Unicode
// in UTF-8. Where a stored format, a record or a peer fixes an 8-bit text
// (the data files, the pipe record, the options block, the engine's
// exports, the cookie log), that text is in the system's ANSI code page;
// these functions convert between the two. Natively the system's names are
// bytes already taken as UTF-8, so both directions are the identity.
#pragma once

#include <string>
#include <string_view>

namespace qx::port {

// ANSI text as UTF-8. Every ANSI byte sequence has a Unicode reading, so
// this fails only on a system error; bytes the code page does not define
// become U+FFFD (they can name no file the system would give us).
std::string AnsiToUtf8(std::string_view ansi);

// UTF-8 text as ANSI, exactly: false when a character has no ANSI form
// (no "best fit" or "?" substitution is ever made) or the text is not
// valid UTF-8. out is left unchanged on failure.
bool Utf8ToAnsi(std::string_view utf8, std::string* out);

// UTF-8 text as ANSI for showing, with `mark` for each character that has
// no ANSI form. With '|' (which no Windows name holds and no pattern
// matches) the text names no file and matches none.
std::string Utf8ToAnsiMarked(std::string_view utf8, char mark);

// A path for an 8-bit interface of at most max_length bytes: the path
// itself in ANSI when it has an exact form that fits; else its short (8.3)
// form when the volume has one that is ANSI and fits; else false. Never a
// cut or substituted path.
bool AnsiPathFor(const std::string& utf8_path, size_t max_length, std::string* out);

}  // namespace qx::port
