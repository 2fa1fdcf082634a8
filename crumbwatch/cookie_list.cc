/*
 * Splits member text into lower-cased lines at line feeds and turns each line into a cookie or
 * keep rule. Rules whose pattern or marker would come out empty are skipped.
 */
#include "crumbwatch/cookie_list.h"

#include <utility>

namespace qx::crumbwatch {

void LowerAscii(std::string* text) {
  for (char& c : *text) {
    // Only A-Z change; bytes such as 0xC4 stay as they are, even where char is signed.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

std::vector<std::string> MemberLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // The loop ends when no line feed follows start, so any text after the last line feed is
  // dropped.
  for (size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n', start)) {
    const size_t length = end - start;
    // A 512-character line becomes "", while a 511-character one is kept.
    std::string line = length > kMaxLineLength ? std::string() : std::string(text.substr(start, length));
    LowerAscii(&line);
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

CookieList ParseCookieList(std::string_view text) {
  CookieList list;
  for (std::string& line : MemberLines(text)) {
    const size_t comma = line.find(',');
    CookieRule rule;
    if (comma == std::string::npos) {
      // Without a comma the whole line is the pattern and the note stays empty.
      rule.pattern = std::move(line);
    } else {
      rule.pattern = line.substr(0, comma);
      rule.note = line.substr(comma + 1);
    }
    if (!rule.pattern.empty()) list.push_back(std::move(rule));
  }
  return list;
}

KeepList ParseKeepList(std::string_view text) {
  KeepList list;
  for (const std::string& line : MemberLines(text)) {
    const size_t first_comma = line.find(',');
    if (first_comma == std::string::npos) continue;
    const size_t second_comma = line.find(',', first_comma + 1);
    if (second_comma == std::string::npos) continue;
    KeepRule rule;
    rule.first = line.substr(0, first_comma);
    // For "a,b,m" the commas are at 1 and 3, so substr(2, 1) gives "b".
    rule.second = line.substr(first_comma + 1, second_comma - first_comma - 1);
    rule.marker = line.substr(second_comma + 1);
    const char last = rule.marker.empty() ? '\0' : rule.marker.back();
    // Only one character is removed: "m\t\r" becomes "m\t".
    if (last == '\t' || last == '\n' || last == '\r') rule.marker.pop_back();
    if (!rule.marker.empty()) list.push_back(std::move(rule));
  }
  return list;
}

}  // namespace qx::crumbwatch
