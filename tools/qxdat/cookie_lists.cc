/*
 * Turns the cookie cleaner's two CSV sources into the text of spyware.dat's members, one
 * line-feed-terminated line per row, and renders existing members as a dump. Both builders read
 * their rows through CsvTable and refuse any row whose line the cleaner would split or cut
 * differently, checking each joined line with CheckLine before appending it. WriteCookieDump goes
 * the other way: it parses the members with the crumbwatch parsers, then compares each parser's
 * rule count with the member's line count to report how many lines the cleaner drops.
 */
#include "tools/qxdat/cookie_lists.h"

#include "crumbwatch/cookie_list.h"

namespace qx::dat {
namespace {

// The text in double quotes, control characters escaped (a CR LF source
// leaves a carriage return on its lines).
std::string Quoted(const std::string& text) {
  // kHex turns a nibble into its digit: byte 0x01 gives u >> 4 = 0 and u & 15 = 1, so it is shown
  // as \x01.
  static const char kHex[] = "0123456789abcdef";
  std::string quoted = "\"";
  for (const char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Carriage return and tab are tested first so they get short escapes and never reach the hex
    // branch below.
    if (c == '\r') {
      quoted += "\\r";
    } else if (c == '\t') {
      quoted += "\\t";
    } else if (u < 0x20 || c == '"' || c == '\\') {
      // Other bytes below 0x20 become \x and two hex digits; a quote or backslash only gets a
      // backslash in front. Bytes from 0x80 up are not below 0x20 as unsigned char, so they are
      // copied unchanged.
      quoted += u < 0x20 ? std::string("\\x") + kHex[u >> 4] + kHex[u & 15] : std::string("\\") + c;
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

bool HasLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

// Checks a finished line (without its line feed); false with the reason.
bool CheckLine(const CsvRow& row, const std::string& line, SourceError* error) {
  // The check runs on the joined line, so a break in either field is caught; the error carries the
  // line on which the CSV row starts.
  if (HasLineBreak(line)) {
    *error = {row.line, "a field holds a line break"};
    return false;
  }
  // The size excludes the line feed that is appended afterwards: the tests accept a 511-character
  // pattern and refuse 512.
  if (line.size() > crumbwatch::kMaxLineLength) {
    *error = {row.line, "line of " + std::to_string(line.size()) + " characters; at most " +
                            std::to_string(crumbwatch::kMaxLineLength) + " are read"};
    return false;
  }
  return true;
}

}  // namespace

bool BuildCookieListMember(const std::string& csv, std::string* member, size_t* rules, SourceError* error) {
  CsvTable table;
  // Note is optional, so a table with only a pattern column works; Field then returns an empty
  // note for every row.
  if (!table.Parse(csv, {{"pattern", true}, {"note", false}}, error)) return false;
  // Cleared only once the table parses; if a later row is refused, member keeps the lines of the
  // rows before it and rules is not set.
  member->clear();
  for (const CsvRow& row : table.rows()) {
    const std::string& pattern = table.Field(row, "pattern");
    const std::string& note = table.Field(row, "note");
    if (pattern.empty()) {
      *error = {row.line, "empty pattern (it would match every cookie)"};
      return false;
    }
    // The reader takes the note from the first comma on, so a note may hold commas (the test's "a,
    // b") but the pattern may not.
    if (pattern.find(',') != std::string::npos) {
      *error = {row.line, "a pattern cannot hold a comma (the note starts after the first one)"};
      return false;
    }
    // An empty note leaves the comma out: the row "plain," becomes the line "plain".
    const std::string line = note.empty() ? pattern : pattern + "," + note;
    if (!CheckLine(row, line, error)) return false;
    *member += line + "\n";
  }
  *rules = table.rows().size();
  return true;
}

bool BuildKeepListMember(const std::string& csv, std::string* member, size_t* rules, SourceError* error) {
  CsvTable table;
  if (!table.Parse(csv, {{"site", true}, {"name", true}, {"marker", true}}, error)) return false;
  member->clear();
  for (const CsvRow& row : table.rows()) {
    const std::string& site = table.Field(row, "site");
    const std::string& name = table.Field(row, "name");
    const std::string& marker = table.Field(row, "marker");
    if (marker.empty()) {
      *error = {row.line, "empty marker"};
      return false;
    }
    // Only the marker must be non-empty; site and name may be empty. The marker may hold commas,
    // since it starts after the second one.
    if (site.find(',') != std::string::npos || name.find(',') != std::string::npos) {
      *error = {row.line, "site and name cannot hold a comma (the marker starts after the second one)"};
      return false;
    }
    const std::string line = site + "," + name + "," + marker;
    if (!CheckLine(row, line, error)) return false;
    *member += line + "\n";
  }
  *rules = table.rows().size();
  return true;
}

void WriteCookieDump(const std::string& path, const std::string& cookie_member, const std::string& keep_member,
                     std::ostream& out) {
  const crumbwatch::CookieList cookies = crumbwatch::ParseCookieList(cookie_member);
  const crumbwatch::KeepList keep = crumbwatch::ParseKeepList(keep_member);
  // MemberLines counts lines as the members are split; each line the parser drops makes this count
  // larger than the rule count.
  const size_t cookie_lines = crumbwatch::MemberLines(cookie_member).size();
  const size_t keep_lines = crumbwatch::MemberLines(keep_member).size();
  out << path << ": cookie list (spyware.dat)\n";
  out << "member \"c\": " << cookie_member.size() << " bytes, " << cookies.size() << " rules";
  // The skipped count is printed only when the two counts differ; in the test, a member giving 2
  // rules from 4 lines shows "(2 lines skipped)".
  if (cookie_lines != cookies.size()) out << " (" << cookie_lines - cookies.size() << " lines skipped)";
  out << "\n";
  for (size_t i = 0; i < cookies.size(); ++i) {
    // Indexes start at 0 in the parser's order; Quoted makes a leftover carriage return visible as
    // \r.
    out << "  [" << i << "] pattern=" << Quoted(cookies[i].pattern);
    if (!cookies[i].note.empty()) out << " note=" << Quoted(cookies[i].note);
    out << "\n";
  }
  out << "member \"co\": " << keep_member.size() << " bytes, " << keep.size() << " keep rules";
  if (keep_lines != keep.size()) out << " (" << keep_lines - keep.size() << " lines skipped)";
  out << "\n";
  for (size_t i = 0; i < keep.size(); ++i) {
    // A keep rule's first and second members are shown as site and name.
    out << "  [" << i << "] site=" << Quoted(keep[i].first) << " name=" << Quoted(keep[i].second)
        << " marker=" << Quoted(keep[i].marker) << "\n";
  }
}

}  // namespace qx::dat
