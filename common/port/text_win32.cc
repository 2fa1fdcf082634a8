// Win32 side of the text edges: the ANSI code page through UTF-16.
#include <windows.h>

#include <vector>

#include "common/port/file_system.h"
#include "common/port/text.h"
#include "common/port/wide_win32.h"

namespace qx::port {

namespace {

// Every ANSI code page is ASCII below 0x80, as UTF-8 is: such a text is the
// same bytes in both, with no conversion (asked for every path a scan
// reports).
bool IsAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

std::string AnsiToUtf8(std::string_view ansi) {
  if (ansi.empty()) return std::string();
  if (IsAscii(ansi)) return std::string(ansi);
  const int size = static_cast<int>(ansi.size() > 0x7FFFFFFF ? 0x7FFFFFFF : ansi.size());
  const int n = ::MultiByteToWideChar(CP_ACP, 0, ansi.data(), size, nullptr, 0);
  if (n <= 0) return std::string();
  std::wstring wide(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, ansi.data(), size, wide.data(), n);
  return Narrow(wide);
}

bool Utf8ToAnsi(std::string_view utf8, std::string* out) {
  if (utf8.empty() || IsAscii(utf8)) {
    out->assign(utf8.data(), utf8.size());
    return true;
  }
  const int size = static_cast<int>(utf8.size() > 0x7FFFFFFF ? 0x7FFFFFFF : utf8.size());
  // Invalid UTF-8 fails here rather than turning into U+FFFD.
  const int wide_n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
  if (wide_n <= 0) return false;
  std::wstring wide(static_cast<size_t>(wide_n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(), wide_n);
  BOOL defaulted = FALSE;
  const int n = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), wide_n, nullptr, 0, nullptr,
                                      &defaulted);
  if (n <= 0 || defaulted) return false;
  std::string ansi(static_cast<size_t>(n), '\0');
  defaulted = FALSE;
  ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), wide_n, ansi.data(), n, nullptr, &defaulted);
  if (defaulted) return false;
  // The exact form reads back as the same characters (a code page without
  // the character may still map it to a look-alike with no default used).
  if (Narrow(wide) != AnsiToUtf8(ansi)) return false;
  *out = std::move(ansi);
  return true;
}

std::string Utf8ToAnsiMarked(std::string_view utf8, char mark) {
  std::string exact;
  if (Utf8ToAnsi(utf8, &exact)) return exact;
  const std::wstring wide = Widen(utf8);
  std::string out;
  for (size_t i = 0; i < wide.size(); ++i) {
    // A surrogate pair is one character.
    const size_t units = (wide[i] >= 0xD800 && wide[i] <= 0xDBFF && i + 1 < wide.size()) ? 2 : 1;
    std::string one;
    if (Utf8ToAnsi(Narrow(std::wstring_view(&wide[i], units)), &one)) {
      out += one;
    } else {
      out += mark;
    }
    i += units - 1;
  }
  return out;
}

bool AnsiPathFor(const std::string& utf8_path, size_t max_length, std::string* out) {
  std::string ansi;
  if (Utf8ToAnsi(utf8_path, &ansi) && ansi.size() <= max_length) {
    *out = std::move(ansi);
    return true;
  }
  std::string short_form;
  if (!ShortPath(utf8_path, 0x7FFF, &short_form) || short_form == utf8_path) return false;
  if (!Utf8ToAnsi(short_form, &ansi) || ansi.size() > max_length) return false;
  *out = std::move(ansi);
  return true;
}

}  // namespace qx::port
