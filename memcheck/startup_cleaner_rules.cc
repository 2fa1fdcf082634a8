/*
 * Implements the text rules for start-up entries: CandidatePath turns a command or file name into
 * a candidate path, ClassifyReference resolves bare names against the Windows and system folders
 * and sorts the result into existing, missing or none, and ReadOpenCommand extracts the program
 * put before StandardOpenCommand. Case folding is ASCII only, through Upper.
 */
#include "memcheck/startup_cleaner_rules.h"

#include <cstddef>

namespace qx::memcheck {
namespace {

constexpr size_t npos = std::string::npos;

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The candidate path of a start-up text, before any folder lookup.
std::string CandidatePath(const std::string& text, StartupText kind) {
  // A quoted command refers to the quoted part alone: "C:\a b\x.exe" -q gives C:\A B\X.EXE. With
  // no closing quote, the text falls through to the unquoted rule.
  if (kind == StartupText::kCommand && !text.empty() && text[0] == '"') {
    const size_t close = text.find('"', 1);
    if (close != npos) {
      std::string quoted = text.substr(1, close - 1);
      return quoted.find('.') != npos ? UpperCase(std::move(quoted)) : quoted;
    }
  }
  std::string path;
  path.reserve(text.size());
  for (char c : text) {
    if (c != '"') path += c;
  }
  // Without a full stop nothing is cut or upper-cased, so C:\Tools\run now stays whole.
  const size_t last_stop = path.rfind('.');
  if (last_stop == npos) return path;
  path = UpperCase(std::move(path));
  if (kind == StartupText::kFileName) return path;
  // The search starts at the last full stop, so blanks in folder names survive: C:\PROGRAM
  // FILES\X.EXE -A becomes C:\PROGRAM FILES\X.EXE.
  const size_t blank = path.find(' ', last_stop);
  if (blank != npos) path.resize(blank);
  return path;
}

}  // namespace

std::string UpperCase(std::string text) {
  for (char& c : text) c = Upper(c);
  return text;
}

bool SamePath(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

bool EndsWithIgnoringCase(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && SamePath(text.substr(text.size() - suffix.size()), suffix);
}

bool LooksLikeFilePath(const std::string& text) {
  const size_t drive = text.find(":\\");
  const size_t backslash = text.find('\\', drive == npos ? 0 : drive);
  const size_t stop = text.find('.', backslash == npos ? 0 : backslash);
  if (stop == npos) return drive != npos && backslash != npos;
  // Starts at 5; true needs more than 2. C:\TEMP\A.EXE loses nothing and gains 1 for its
  // four-character tail, giving 6; A.TXT loses 4 and gains 1, giving 2, so it is false.
  int score = 5;
  if (backslash == npos) score -= 1;
  if (text.find("EXE", stop) == npos) score -= 1;
  if (drive == npos) score -= 2;
  if (text.size() - stop == 4) score += 1;
  return score > 2;
}

Reference ClassifyReference(const std::string& text, StartupText kind, PathProbe& probe) {
  Reference reference;
  std::string path = CandidatePath(text, kind);
  if (path.empty()) return reference;
  // Only a bare name gets the folder lookup; the first folder where it exists wins, and when
  // neither has it, the bare path is probed as it stands.
  if (path.find(":\\") == npos) {
    for (const std::string& folder : {probe.WindowsFolder(), probe.SystemFolder()}) {
      if (folder.empty()) continue;
      std::string full = folder + "\\" + path;
      if (probe.Exists(full)) {
        path = std::move(full);
        break;
      }
    }
  }
  if (probe.Exists(path)) {
    reference.kind = ReferenceKind::kExisting;
  } else if (LooksLikeFilePath(path)) {
    reference.kind = ReferenceKind::kMissing;
  } else {
    return reference;
  }
  reference.path = std::move(path);
  return reference;
}

OpenCommandKind ReadOpenCommand(const std::string& command, std::string* program) {
  if (command == StandardOpenCommand) return OpenCommandKind::kStandard;
  // Only the first occurrence matters; text after it is ignored.
  const size_t standard = command.find(StandardOpenCommand);
  if (standard == npos) return OpenCommandKind::kOther;
  size_t begin = 0;
  size_t end = standard;
  while (begin < end && command[begin] == ' ') ++begin;
  while (end > begin && command[end - 1] == ' ') --end;
  // "C:\x.exe" "%1" %* trims to "C:\x.exe", then loses its quote pair.
  if (end - begin >= 2 && command[begin] == '"' && command[end - 1] == '"') {
    ++begin;
    --end;
  }
  // Only blanks or an empty quoted pair before the standard part, as in "" "%1" %*, leave begin
  // equal to end.
  if (begin == end) return OpenCommandKind::kOther;
  *program = command.substr(begin, end - begin);
  return OpenCommandKind::kReference;
}

}  // namespace qx::memcheck
