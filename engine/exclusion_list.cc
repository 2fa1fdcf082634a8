#include "engine/exclusion_list.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "common/base/data_folders.h"
#include "common/port/file_system.h"
#include "common/port/system.h"

namespace qx::engine {
namespace {

constexpr char kLineEnd[] = "\r\n";
// Where paths are "/"-separated, entries match at folder boundaries of
// normalised paths; elsewhere they match as substrings (see IsExcluded).
constexpr bool kBoundaryMatch = port::kPathSeparator == '/';
constexpr const char* kFixedWords[] = {"QUARANTINE", "_RESTORE"};

std::string UpperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && UpperAscii(a) == UpperAscii(b);
}

std::string WithoutTrailingSeparator(std::string path) {
  if (!path.empty() && path.back() == port::kPathSeparator) path.pop_back();
  return path;
}

// The short form when the path exists and it fits, else the path as given.
std::string ShortFormOrSelf(const std::string& path, size_t max_length) {
  if (!port::kHasShortPaths) return path;
  std::string short_form;
  return port::ShortPath(path, max_length, &short_form) ? short_form : path;
}

bool ReadWholeFile(const std::string& path, std::string* content) {
  port::File file;
  if (!file.Open(path, port::Access::kRead, port::kShareRead | port::kShareWrite,
                 port::Disposition::kOpenExisting)) {
    return false;
  }
  char chunk[4096];
  int64_t n;
  while ((n = file.Read(chunk, sizeof(chunk))) > 0) content->append(chunk, static_cast<size_t>(n));
  return n == 0;
}

// Appending to a file whose last line has no line end would glue the new
// entry to it; such a file gets the missing line end first.
bool EndsMidLine(const std::string& path) {
  std::string content;
  return ReadWholeFile(path, &content) && !content.empty() && content.back() != '\n';
}

void ShowTamperMessage() {
  port::ShowMessage(ExclusionList::kMessageCaption, ExclusionList::kTamperMessage, port::MessageIcon::kError);
}

// The form a path is compared and an entry stored in: without one trailing
// separator; natively normalised first (so "/" alone becomes empty, which is
// never stored).
std::string Comparable(std::string path) {
  return WithoutTrailingSeparator(kBoundaryMatch ? NormalisePosixPath(std::move(path)) : std::move(path));
}

// Does the upper-cased, normalised path lie in or equal the entry (also
// upper-cased and normalised)? "/" lies above every absolute path.
bool LiesInOrIs(const std::string& path, const std::string& entry) {
  if (path.size() < entry.size() || path.compare(0, entry.size(), entry) != 0) return false;
  return path.size() == entry.size() || path[entry.size()] == '/' || entry == "/";
}

}  // namespace

// True when path has none of the spellings NormalisePosixPath removes.
bool IsNormalPosixPath(const std::string& path) {
  const char* const begin = path.data();
  const char* const end = begin + path.size();
  if (path.size() >= 2 && begin[0] == '.' && begin[1] == '/') return false;
  for (const char* slash = static_cast<const char*>(std::memchr(begin, '/', path.size())); slash != nullptr;
       slash = static_cast<const char*>(std::memchr(slash + 1, '/', static_cast<size_t>(end - slash - 1)))) {
    const char* const next = slash + 1;
    if (next == end) return path.size() == 1;                                   // a trailing "/"
    if (*next == '/') return false;                                             // "//"
    if (*next == '.' && (next + 1 == end || next[1] == '/')) return false;      // "/." as a part
  }
  return true;
}

std::string NormalisePosixPath(std::string path) {
  // Most paths are already in this form; they are returned as they are.
  if (IsNormalPosixPath(path)) return path;

  const bool absolute = !path.empty() && path[0] == '/';
  std::string out;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const size_t length = end - start;
    if (length > 0 && !(length == 1 && path[start] == '.')) {
      if (!out.empty() || absolute) out += '/';
      out.append(path, start, length);
    }
    start = end + 1;
  }
  if (out.empty()) return absolute ? "/" : (path.empty() ? std::string() : ".");
  return out;
}

std::vector<std::string> ParseExclusionLines(const std::string& content) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    std::string line = content.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > ExclusionList::kMaxLineLength) continue;
    line.resize(std::min(line.size(), line.find('|')));
    if (!line.empty()) lines.push_back(std::move(line));
  }
  return lines;
}

ExclusionList::ExclusionList(std::string file_name)
    : file_name_(std::move(file_name)), entries_(std::make_shared<const std::vector<std::string>>()),
      folder_needles_(std::make_shared<const std::vector<std::string>>()) {}

void ExclusionList::SetFilePath(std::string path) {
  std::lock_guard<std::mutex> lock(list_mutex_);
  fixed_path_ = std::move(path);
}

std::string ExclusionList::FilePath() const {
  {
    std::lock_guard<std::mutex> lock(list_mutex_);
    if (!fixed_path_.empty()) return fixed_path_;
  }
  std::string path = LocateDataFile(file_name_);
  if (!path.empty()) return path;
  std::string folder;
  if (!ExecutableFolder(&folder)) return "";
  return folder + port::kPathSeparator + file_name_;
}

void ExclusionList::Publish(Snapshot entries) {
  auto needles = std::make_shared<std::vector<std::string>>();
  needles->reserve(entries->size());
  for (const std::string& entry : *entries) {
    needles->push_back(kBoundaryMatch ? UpperAscii(NormalisePosixPath(entry)) : UpperAscii(entry) + port::kPathSeparator);
  }
  std::lock_guard<std::mutex> lock(list_mutex_);
  entries_ = std::move(entries);
  folder_needles_ = std::move(needles);
}

ExclusionList::Snapshot ExclusionList::Current() const {
  std::lock_guard<std::mutex> lock(list_mutex_);
  return entries_;
}

ExclusionList::Snapshot ExclusionList::CurrentNeedles() const {
  std::lock_guard<std::mutex> lock(list_mutex_);
  return folder_needles_;
}

bool ExclusionList::ReloadLocked() {
  const std::string path = FilePath();
  if (!stamp_.Verify(path)) {
    Publish(std::make_shared<const std::vector<std::string>>());
    return true;
  }
  auto entries = std::make_shared<std::vector<std::string>>();
  std::string content;
  if (!path.empty() && ReadWholeFile(path, &content)) {
    for (const std::string& line : ParseExclusionLines(content)) {
      // A path that no longer exists stays as written; one that can be
      // neither kept as written nor shortened to fit is refused.
      std::string entry = ShortFormOrSelf(line, kMaxEntryLength);
      if (entry.size() <= kMaxEntryLength) entries->push_back(std::move(entry));
    }
  }
  Publish(std::move(entries));
  return false;
}

void ExclusionList::Reload() {
  bool tampered;
  {
    std::lock_guard<std::mutex> lock(file_mutex_);
    tampered = ReloadLocked();
  }
  if (tampered) ShowTamperMessage();
}

bool ExclusionList::IsExcluded(const std::string& path) const {
  const Snapshot needles = CurrentNeedles();
  // With no entries only the fixed words are looked for, which no spelling
  // of separators changes.
  const std::string converted = UpperAscii(needles->empty() ? WithoutTrailingSeparator(ShortFormOrSelf(path, kMaxTestedPathLength))
                                                            : Comparable(ShortFormOrSelf(path, kMaxTestedPathLength)));
  for (const std::string& needle : *needles) {
    if (kBoundaryMatch) {
      // needle is the upper-cased, normalised entry.
      if (LiesInOrIs(converted, needle)) return true;
      continue;
    }
    // needle is the upper-cased entry and a separator: inside the folder, or
    // the entry itself.
    if (converted.find(needle) != std::string::npos) return true;
    if (converted.size() + 1 == needle.size() && needle.compare(0, converted.size(), converted) == 0) return true;
  }
  // Without short forms the converted path is the path as given, less a
  // trailing separator (and natively other separators and "." parts), which
  // neither word contains.
  const std::string as_given = port::kHasShortPaths ? UpperAscii(path) : std::string();
  const std::string& words_in = port::kHasShortPaths ? as_given : converted;
  for (const char* word : kFixedWords) {
    if (words_in.find(word) != std::string::npos) return true;
  }
  return false;
}

bool ExclusionList::Add(const std::string& path) {
  bool tampered = false;
  bool result = false;
  {
    std::lock_guard<std::mutex> lock(file_mutex_);
    tampered = ReloadLocked();
    const std::string entry = Comparable(ShortFormOrSelf(path, kMaxTestedPathLength));
    const std::string file_path = FilePath();
    port::File file;
    if (IsExcluded(path)) {
      result = true;
    } else if (!entry.empty() && entry.size() <= kMaxEntryLength && !file_path.empty()) {
      const bool mend_line = EndsMidLine(file_path);
      if (file.Open(file_path, port::Access::kWrite, port::kShareRead | port::kShareWrite,
                    port::Disposition::kOpenAlways) &&
          file.SeekToEnd()) {
        if (mend_line) file.Write(kLineEnd, 2);
        file.Write(entry.data(), entry.size());
        file.Write(kLineEnd, 2);
        file.Close();
        stamp_.Stamp(file_path);
        tampered = ReloadLocked() || tampered;
        result = true;
      }
    }
  }
  if (tampered) ShowTamperMessage();
  return result;
}

bool ExclusionList::Remove(const std::string& path) {
  bool tampered = false;
  bool removed = false;
  {
    std::lock_guard<std::mutex> lock(file_mutex_);
    // The file as it is now, so entries that another process added since our
    // last load survive the rewrite.
    tampered = ReloadLocked();
    const std::string target = Comparable(path);
    std::vector<std::string> entries = *Current();
    for (std::string& entry : entries) {
      if (EqualsIgnoringCase(kBoundaryMatch ? NormalisePosixPath(entry) : entry, target)) {
        entry = kRemovedMarker;
        removed = true;
      }
    }
    if (removed) {
      const std::string file_path = FilePath();
      port::File file;
      if (!file_path.empty() && file.Open(file_path, port::Access::kWrite, port::kShareRead | port::kShareWrite,
                                          port::Disposition::kCreateAlways)) {
        std::string content;
        for (const std::string& entry : entries) {
          if (!EqualsIgnoringCase(entry, kRemovedMarker)) content += entry + kLineEnd;
        }
        file.Write(content.data(), content.size());
        file.Close();
        stamp_.Stamp(file_path);
      }
      tampered = ReloadLocked() || tampered;
    }
  }
  if (tampered) ShowTamperMessage();
  return removed;
}

const char* ExclusionList::FindFirst() {
  bool tampered;
  {
    std::lock_guard<std::mutex> lock(file_mutex_);
    tampered = ReloadLocked();
    std::lock_guard<std::mutex> list_lock(list_mutex_);
    enumeration_ = entries_;
    cursor_ = 0;
  }
  if (tampered) ShowTamperMessage();
  return FindNext();
}

const char* ExclusionList::FindNext() {
  std::lock_guard<std::mutex> lock(list_mutex_);
  if (!enumeration_) {
    enumeration_ = entries_;
    cursor_ = 0;
  }
  if (cursor_ >= enumeration_->size()) return nullptr;
  return (*enumeration_)[cursor_++].c_str();
}

std::vector<std::string> ExclusionList::Entries() const { return *Current(); }

}  // namespace qx::engine
