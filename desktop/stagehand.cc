/*
 * Schedules a file for deletion through a StagehandSystem. On NT-family systems this uses
 * DeleteAtReboot; otherwise an entry is added to the wininit section of wininit.ini. Stagehand
 * validates argv and resolves the path: full form, plus short and ANSI forms on older systems.
 * AddWininitDeletion edits the ini text line by line, leaving other sections intact and ending
 * every line with CRLF.
 */
#include "desktop/stagehand.h"

#include <vector>

#include "common/port/text.h"

namespace qx::desktop {
namespace {

std::string Upper(std::string s) {
  for (char& c : s) {
    // ASCII-only upper-casing, so comparisons ignore case only for a to z.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

std::string Trim(const std::string& s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return s.substr(b, e - b);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // A trailing newline gives no empty last line, and empty text gives no lines.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

bool IsSectionHeader(const std::string& line, std::string* name) {
  const std::string t = Trim(line);
  if (t.size() < 2 || t.front() != '[' || t.back() != ']') return false;
  *name = Trim(t.substr(1, t.size() - 2));
  return true;
}

}  // namespace

std::string AddWininitDeletion(const std::string& ini, const std::string& path) {
  const std::string entry = std::string(kWininitDeleteKey) + "=" + path;
  std::vector<std::string> lines = Lines(ini);
  // After the section's last non-blank line, or right after its header.
  size_t insert_at = 0;
  bool in_section = false;
  bool found_section = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string name;
    if (IsSectionHeader(lines[i], &name)) {
      // A header after the matching section ends the scan, so only the first matching section is
      // edited.
      if (in_section) break;
      in_section = Upper(name) == Upper(kWininitSection);
      if (in_section) {
        found_section = true;
        insert_at = i + 1;
      }
      continue;
    }
    if (!in_section) continue;
    // An identical entry, ignoring case and surrounding blanks, returns the input unchanged, so
    // repeated calls add no duplicates.
    if (Upper(Trim(lines[i])) == Upper(entry)) return ini;
    // Trailing blank lines stay below the new entry. For example, with the header at 0, an entry
    // at 1 and a blank at 2, insert_at is 2.
    if (!Trim(lines[i]).empty()) insert_at = i + 1;
  }
  if (!found_section) {
    lines.push_back(std::string("[") + kWininitSection + "]");
    // A missing section is appended at the end, with the entry directly after its header.
    insert_at = lines.size();
  }
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insert_at), entry);
  std::string out;
  // Every line, the last included, ends in CRLF, whatever endings the input had.
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

int32_t Stagehand(int32_t argc, const char* const* argv, StagehandSystem* system) {
  if (argc < 3 || argv == nullptr || argv[1] == nullptr || argv[2] == nullptr) return kStagehandUnsupported;
  const bool nt = system->IsNtFamily();
  const std::string source = argv[1];
  if (source.find_first_of("*?") != std::string::npos) return kStagehandWildcard;
  // The switch only has to contain /D somewhere, in any case, so "/d" and "/Delete" both pass.
  if (Upper(argv[2]).find("/D") == std::string::npos) return kStagehandUnsupported;
  std::string path;
  // If the full path cannot be resolved, the argument is used as given.
  if (!system->FullPath(source, nt ? kStagehandMaxWidePath : kStagehandMaxPath, &path)) path = source;
  if (!nt) {
    std::string short_path;
    // Non-NT systems use the short form when one is available.
    if (system->ShortPath(path, kStagehandMaxPath, &short_path)) path = short_path;
  }
  if (!system->Exists(path)) return kStagehandMissing;
  if (nt) return system->DeleteAtReboot(path) ? kStagehandScheduled : kStagehandRefused;
  // "wininit.ini" is ANSI text: a path without an exact ANSI form would name
  // another file there, so it is not written at all.
  std::string ansi_path;
  if (!port::Utf8ToAnsi(path, &ansi_path) || ansi_path.size() > kStagehandMaxPath) return kStagehandRefused;
  // A file that exists but cannot be read is left alone rather than replaced
  // by one holding only this line.
  std::string ini;
  if (!system->ReadWininit(&ini)) return kStagehandScheduled;
  system->WriteWininit(AddWininitDeletion(ini, ansi_path));  // the outcome is not a result
  return kStagehandScheduled;
}

}  // namespace qx::desktop
