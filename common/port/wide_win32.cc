// UTF-8 ⇄ UTF-16 and the long-path form, for the port layer's wide calls.
#include "common/port/wide_win32.h"

#include <windows.h>

#include <vector>

#include "common/port/text.h"

namespace qx::port {
namespace {

// Paths at least this long get the "\\?\" form: the classic limit less the
// room CreateDirectory keeps for an 8.3 name.
constexpr size_t kClassicPathLimit = MAX_PATH - 12;

// Both slashes count, as the system accepts either in a path.
bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

}  // namespace

std::wstring Widen(std::string_view utf8) {
  if (utf8.empty()) return std::wstring();
  // The conversion calls take an int length, so longer input is clamped to 0x7FFFFFFF units.
  const int size = static_cast<int>(utf8.size() > 0x7FFFFFFF ? 0x7FFFFFFF : utf8.size());
  // The call with no buffer returns the needed length; zero means failure, and an empty string is
  // returned.
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), n);
  return wide;
}

std::string Narrow(std::wstring_view wide) {
  if (wide.empty()) return std::string();
  const int size = static_cast<int>(wide.size() > 0x7FFFFFFF ? 0x7FFFFFFF : wide.size());
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string narrow(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, narrow.data(), n, nullptr, nullptr);
  return narrow;
}

bool WideCallsWork() {
  // The top bit of GetVersion is set only on the 95 family; the answer is worked out once and kept
  // in a function-local static.
  static const bool nt_family = (::GetVersion() & 0x80000000u) == 0;
  return nt_family;
}

bool WideNameRoundTrips(std::wstring_view wide) { return Widen(Narrow(wide)) == wide; }

std::wstring WidePath(const std::string& utf8_path) {
  std::wstring wide = Widen(utf8_path);
  // With MAX_PATH 260 the limit is 248, so a 247-unit path passes as it is and a 248-unit one is
  // considered for the prefix.
  if (wide.size() < kClassicPathLimit) return wide;
  if (wide.compare(0, 4, L"\\\\?\\") == 0 || wide.compare(0, 4, L"\\\\.\\") == 0) return wide;
  const bool drive_absolute = wide.size() >= 3 && wide[1] == L':' && IsSeparator(wide[2]);
  const bool unc = IsSeparator(wide[0]) && IsSeparator(wide[1]);
  if (!drive_absolute && !unc) return wide;  // relative: the system's limit applies
  const DWORD need = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (need == 0) return wide;
  // One unit beyond the reported need; zero or a result that does not fit leaves the path without
  // a prefix.
  std::vector<wchar_t> full(need + 1);
  const DWORD n = ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (n == 0 || n >= full.size()) return wide;
  std::wstring result(full.data(), n);
  // A full UNC path such as \\server\share\x becomes \\?\UNC\server\share\x, dropping its own two
  // leading separators.
  if (result.size() >= 2 && result[0] == L'\\' && result[1] == L'\\') return L"\\\\?\\UNC\\" + result.substr(2);
  return L"\\\\?\\" + result;
}

void* CreateFileUtf8(const std::string& path, uint32_t access, uint32_t share, uint32_t disposition,
                     uint32_t flags_and_attributes) {
  if (WideCallsWork()) {
    return ::CreateFileW(WidePath(path).c_str(), access, share, nullptr, disposition, flags_and_attributes, nullptr);
  }
  std::string ansi;
  if (!Utf8ToAnsi(path, &ansi)) {
    ::SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  return ::CreateFileA(ansi.c_str(), access, share, nullptr, disposition, flags_and_attributes, nullptr);
}

bool DeleteFileUtf8(const std::string& path) {
  if (WideCallsWork()) return ::DeleteFileW(WidePath(path).c_str()) != 0;
  std::string ansi;
  return Utf8ToAnsi(path, &ansi) && ::DeleteFileA(ansi.c_str()) != 0;
}

std::string NarrowPath(std::wstring_view wide_path) {
  // The UNC prefix is tested first because it also starts with the plain prefix; in the other
  // order \\?\UNC\server would come back as UNC\server.
  if (wide_path.compare(0, 8, L"\\\\?\\UNC\\") == 0) return "\\\\" + Narrow(wide_path.substr(8));
  if (wide_path.compare(0, 4, L"\\\\?\\") == 0) return Narrow(wide_path.substr(4));
  return Narrow(wide_path);
}

}  // namespace qx::port
