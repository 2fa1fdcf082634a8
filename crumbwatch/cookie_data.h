// Loading the two lists from spyware.dat through the unpacking library's
// memory entry points (bound by the caller: linked in, or resolved from
// "unzip32.dll"). The library asks for the archive password through a
// callback that carries no context, so the password is process-wide: set it
// once, before the first load.
#pragma once

#include <string>

#include "crumbwatch/cookie_list.h"
#include "crumbwatch/unzip32_api.h"

namespace qx::crumbwatch {

// Longest member text loaded: far above a real list (a few thousand rules
// take tens of KiB), and it bounds the matcher built from it.
constexpr size_t kMaxMemberLength = 1024 * 1024;
// Longest archive password the callback hands over.
constexpr size_t kMaxArchivePasswordLength = 79;

struct UnzipMemoryFunctions {
  decltype(&Wiz_UnzipToMemory) unzip_to_memory = nullptr;
  decltype(&UzpFreeMemBuffer) free_buffer = nullptr;
};

// Sets the password the callback gives (kDefaultArchivePassword until
// then). False, and nothing changed, when it is empty or longer than
// kMaxArchivePasswordLength.
bool SetArchivePassword(const std::string& password);

// Unpacks members "c" and "co" of the archive at `archive_path` and parses
// them (ParseCookieList, ParseKeepList). True when both were unpacked; false
// when the file does not exist, a function is missing, or either member
// cannot be unpacked (missing, damaged, another password) or is longer than
// kMaxMemberLength, leaving the lists empty then. A member's text is read up to its terminating zero.
bool LoadCookieLists(const UnzipMemoryFunctions& unzip, const std::string& archive_path, CookieList* cookies,
                     KeepList* keep);

}  // namespace qx::crumbwatch
