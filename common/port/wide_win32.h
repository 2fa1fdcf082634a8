// UTF-8 inside, UTF-16 for the wide Win32 calls: the port layer's own
// conversions, for Windows sources only (this header includes nothing of
// the system's, but the types are the system's wide strings).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qx::port {

// UTF-8 → UTF-16. Invalid UTF-8 sequences become U+FFFD (a name with them
// names no file, so nothing else is reached by it).
std::wstring Widen(std::string_view utf8);
// UTF-16 → UTF-8. An unpaired surrogate (possible in Windows names) becomes
// U+FFFD: such a name cannot be carried back to the system, and the callers
// that list names check that with WideNameRoundTrips.
std::string Narrow(std::wstring_view wide);
// True when the UTF-16 name survives Narrow → Widen unchanged.
bool WideNameRoundTrips(std::wstring_view wide);

// The form of a UTF-8 path to give the wide file functions. A path short
// enough for the classic calls is passed as it is, so the system reads it
// as it always has (trailing dots and blanks dropped and so on). A longer
// absolute path is first made full by the system (same reading) and then
// given the "\\?\" (or "\\?\UNC\") prefix, so it works at any length the
// file system allows. Paths that already carry a prefix pass as they are.
std::wstring WidePath(const std::string& utf8_path);

// False on the Windows 95 family, whose wide calls are mostly stubs. There
// the port layer gives the ANSI calls the exact ANSI form of a path (see
// text.h); a path without one fails as a missing file would.
bool WideCallsWork();

// CreateFile and DeleteFile for a UTF-8 path, for Windows sources that need
// flags the port's File does not offer: the wide call with the long form,
// or on the 95 family the ANSI call with the exact ANSI form (a path without
// one fails with ERROR_FILE_NOT_FOUND). The arguments and the result (a
// HANDLE, INVALID_HANDLE_VALUE on failure) are the system's own.
void* CreateFileUtf8(const std::string& path, uint32_t access, uint32_t share, uint32_t disposition,
                     uint32_t flags_and_attributes);
bool DeleteFileUtf8(const std::string& path);

// A wide path from the system (a module file name, a listing) as UTF-8,
// without the "\\?\" prefix it may carry.
std::string NarrowPath(std::wstring_view wide_path);

}  // namespace qx::port
