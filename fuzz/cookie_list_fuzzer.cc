// Fuzz target for the cookie cleaner's lists: the text of an archive member
// read as a cookie list and as a keep list, the matcher built from it, and a
// match of the same bytes. The matcher must name the same first rule as the
// plain in-order search.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "crumbwatch/cookie_list.h"
#include "crumbwatch/cookie_match.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const qx::crumbwatch::CookieList cookies = qx::crumbwatch::ParseCookieList(text);
  for (const auto& rule : cookies) {
    if (rule.pattern.empty() || rule.pattern.size() > qx::crumbwatch::kMaxLineLength) std::abort();
  }
  const qx::crumbwatch::KeepList keep = qx::crumbwatch::ParseKeepList(text);
  const std::string_view subject = text.substr(0, 300);
  const qx::crumbwatch::CookieMatcher matcher(cookies);
  if (matcher.FirstMatch(subject) != qx::crumbwatch::FirstMatchInOrder(cookies, subject)) std::abort();
  qx::crumbwatch::HasKeepMarker(keep, text);
  return 0;
}
