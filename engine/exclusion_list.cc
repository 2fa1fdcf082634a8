#include "engine/exclusion_list.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "common/base/data_folders.h"
#include "common/format/excluded_dat_entry.h"
#include "common/port/file_lock.h"
#include "common/port/file_system.h"
#include "common/port/text.h"
#include "common/port/system.h"

namespace qx::engine {
namespace {

constexpr char kLineEnd[] = "\r\n";
// Where paths are "/"-separated, entries match at folder boundaries of
// normalised paths; elsewhere they match as substrings (see IsExcluded).
constexpr bool kBoundaryMatch = port::kPathSeparator == '/';
constexpr const char* kFixedWords[] = {"QUARANTINE", "_RESTORE"};
// How long a change, or a reader that found a wrong stamp, waits for another
// process's change to finish. Changes take a few file operations; a lock
// held longer is held by something else.
constexpr uint32_t kLockWaitMs = 5000;
// Names tried for the new file that replaces the list.
constexpr int kNewFileNames = 4;
// Windows refuses to replace a file that another process has open; readers
// hold it for one read, so the rename is tried again often for a short
// while before the list is rewritten in place instead.
constexpr auto kReplaceWait = std::chrono::milliseconds(250);
constexpr auto kReplacePause = std::chrono::milliseconds(1);

std::string UpperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// Whether text holds one of the fixed words in any letter case, as the
// upper-cased text would. Asked for every file a scan meets: one pass that
// stops only where a word can start ('Q', 'q' or '_').
static_assert(kFixedWords[0][0] == 'Q' && kFixedWords[1][0] == '_' &&
                  sizeof(kFixedWords) / sizeof(kFixedWords[0]) == 2,
              "HoldsFixedWord knows the first letters of the fixed words");
bool HoldsFixedWord(std::string_view text) {
  const size_t n = text.size();
  for (size_t at = 0; at < n; ++at) {
    const char c = text[at];
    if (c != 'Q' && c != 'q' && c != '_') continue;
    for (const char* word : kFixedWords) {
      size_t k = 0;
      while (word[k] != '\0' && at + k < n) {
        char d = text[at + k];
        if (d >= 'a' && d <= 'z') d = static_cast<char>(d - 'a' + 'A');
        if (d != word[k]) break;
        ++k;
      }
      if (word[k] == '\0') return true;
    }
  }
  return false;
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

// HoldsFixedWord(path) for an entry of a listed folder (folder not null),
// whose path is the folder's, the separator and the entry's name (which
// holds no separator): no word holds a separator, so the path holds one
// when the folder part does, which is looked at once per folder, or the
// name does.
bool HoldsFixedWordMemo(const std::string& path, FolderMemo* folder) {
  const size_t cut = folder != nullptr ? path.rfind(port::kPathSeparator) : std::string::npos;
  if (cut == std::string::npos) return HoldsFixedWord(path);
  if (!folder->words_known) {
    folder->has_word = HoldsFixedWord(std::string_view(path).substr(0, cut));
    folder->words_known = true;
  }
  return folder->has_word || HoldsFixedWord(std::string_view(path).substr(cut + 1));
}

// ShortFormOrSelf(path, ExclusionList::kMaxTestedPathLength) for an entry of
// a listed folder (IsExcludedEntry): the folder's short form as learnt, and
// the entry's short name, where it is known; else looked up, and the
// folder's short form learnt from the result when it ends in the entry's.
std::string EntryShortFormOrSelf(const std::string& path, const std::string& leaf_short, FolderMemo* folder) {
  constexpr size_t kMax = ExclusionList::kMaxTestedPathLength;
  if (!port::kHasShortPaths) return path;
  if (folder != nullptr && folder->known) {
    if (folder->prefix.size() + 1 + leaf_short.size() > kMax) return path;
    std::string joined;
    joined.reserve(folder->prefix.size() + 1 + leaf_short.size());
    joined.append(folder->prefix).push_back(port::kPathSeparator);
    joined.append(leaf_short);
    return joined;
  }
  std::string short_form;
  if (!port::ShortPath(path, kMax, &short_form)) return path;
  const size_t leaf = leaf_short.size();
  if (folder != nullptr && leaf != 0 && short_form.size() > leaf &&
      short_form[short_form.size() - leaf - 1] == port::kPathSeparator &&
      short_form.compare(short_form.size() - leaf, leaf, leaf_short) == 0) {
    folder->prefix.assign(short_form, 0, short_form.size() - leaf - 1);
    folder->known = true;
  }
  return short_form;
}

// Opens an existing list file for reading and writing, with all sharing.
bool OpenExisting(const std::string& path, port::File* file, port::OpenError* error) {
  return file->Open(path, port::Access::kReadWrite, port::kShareAll, port::Disposition::kOpenExisting, error);
}

// Renames `from` over `to`, trying again for a while when that is refused.
bool ReplaceWithRetries(const std::string& from, const std::string& to) {
  const auto give_up = std::chrono::steady_clock::now() + kReplaceWait;
  while (!port::RenamePath(from, to)) {
    if (std::chrono::steady_clock::now() >= give_up) return false;
    std::this_thread::sleep_for(kReplacePause);
  }
  return true;
}

// What an entry that Add may store: not empty, not too long, and taking
// part in matching.
bool IsStorable(const std::string& entry) {
  return !entry.empty() && entry.size() <= ExclusionList::kMaxEntryLength && IsActiveExclusionEntry(entry);
}

void ShowTamperMessage() {
  port::ShowMessage(ExclusionList::kMessageCaption, ExclusionList::kTamperMessage, port::MessageIcon::kError);
}

// Windows resolves the "." and ".." parts of a path, and repeated
// separators, by its text alone before any file system sees it, so a
// drive-lettered path is compared so resolved: "C:\A\.\B\..\\C" is
// "C:\A\C", and ".." stops at the drive's root. Trailing separators go.
// Other paths are left as they are.
std::string ResolveDotParts(std::string path) {
  if (path.size() < 3 || path[1] != ':' || path[2] != '\\') return path;
  if (path.find("\\.") == std::string::npos && path.find("\\\\") == std::string::npos) return path;
  std::string out = path.substr(0, 2);
  std::vector<size_t> parts;  // where each part kept begins in out (its separator)
  size_t at = 2;
  while (at < path.size()) {
    while (at < path.size() && path[at] == '\\') ++at;
    const size_t end = std::min(path.find('\\', at), path.size());
    const std::string_view part(path.data() + at, end - at);
    if (part == "..") {
      if (!parts.empty()) {
        out.resize(parts.back());
        parts.pop_back();
      }
    } else if (!part.empty() && part != ".") {
      parts.push_back(out.size());
      out.push_back('\\');
      out.append(part);
    }
    at = end;
  }
  if (parts.empty()) out.push_back('\\');
  return out;
}

// The form a path is compared and an entry stored in: without one trailing
// separator; natively normalised first (so "/" alone becomes empty, which is
// never stored), on Windows with its dot parts resolved.
std::string Comparable(std::string path) {
  return WithoutTrailingSeparator(kBoundaryMatch ? NormalisePosixPath(std::move(path))
                                                 : ResolveDotParts(std::move(path)));
}

// Does the upper-cased, normalised path lie in or equal the entry (also
// upper-cased and normalised, and never the root: IsActiveExclusionEntry)?
bool LiesInOrIs(const std::string& path, const std::string& entry) {
  if (path.size() < entry.size() || path.compare(0, entry.size(), entry) != 0) return false;
  return path.size() == entry.size() || path[entry.size()] == '/';
}

// The entries as the file and the exports write them (ANSI).
std::shared_ptr<const std::vector<std::string>> AnsiCopy(const std::shared_ptr<const std::vector<std::string>>& entries) {
  auto copy = std::make_shared<std::vector<std::string>>();
  if (entries) {
    for (const std::string& entry : *entries) copy->push_back(port::Utf8ToAnsiMarked(entry, '|'));
  }
  return copy;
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
    // Inactive entries stay in the list (enumerated, rewritten) but never
    // match.
    if (!IsActiveExclusionEntry(entry)) continue;
    needles->push_back(kBoundaryMatch ? UpperAscii(NormalisePosixPath(entry))
                                      : UpperAscii(ResolveDotParts(entry)) + port::kPathSeparator);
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

bool ExclusionList::ReloadLocked(const std::string& path, bool lock_held, std::string* content_out,
                                 bool* readable) {
  std::string content;
  TamperStamp::Reading reading = stamp_.Read(path, &content);
  if (reading == TamperStamp::Reading::kMismatch && !lock_held) {
    // Another process may be between replacing the file and stamping it; it
    // holds the lock until both are done, so the file is judged only once
    // the lock is free. When it is not had in time it is judged all the
    // same: a lock never released must not keep a changed file in use.
    port::FileLock lock;
    lock.Lock(path, kLockWaitMs);
    reading = stamp_.Read(path, &content);
  }
  const bool tampered = reading == TamperStamp::Reading::kMismatch;
  if (tampered) {
    TamperStamp::Discard(path);
    content.clear();
  }
  auto entries = std::make_shared<std::vector<std::string>>();
  for (const std::string& line : ParseExclusionLines(content)) {
    // The file holds ANSI text; entries are UTF-8 like every other path
    // here. A path that no longer exists stays as written; one that can be
    // neither kept as written nor shortened to fit is refused.
    std::string entry = ShortFormOrSelf(port::AnsiToUtf8(line), kMaxEntryLength);
    if (entry.size() <= kMaxEntryLength) entries->push_back(std::move(entry));
  }
  Publish(std::move(entries));
  if (content_out != nullptr) *content_out = std::move(content);
  if (readable != nullptr) *readable = reading != TamperStamp::Reading::kUnreadable;
  return tampered;
}

bool ExclusionList::ReplaceWithNewFile(const std::string& path, const std::string& content, uint32_t checksum) {
  const std::string stem = path + "." + std::to_string(port::CurrentProcessId());
  for (int attempt = 0; attempt < kNewFileNames; ++attempt) {
    // Always a file made here: a name that is taken (by a leftover, or by a
    // link planted to make us write elsewhere) is passed over, never opened
    // or deleted.
    const std::string fresh = stem + (attempt == 0 ? "" : "." + std::to_string(attempt)) + ".new";
    port::File file;
    port::OpenError error;
    if (!file.Open(fresh, port::Access::kReadWrite, port::kShareRead, port::Disposition::kCreateNew, &error)) {
      if (error == port::OpenError::kNotFound) return false;  // no such folder
      continue;
    }
    bool written = file.Write(content.data(), content.size()) && file.Sync();
    if (written) stamp_.Stamp(path, &file, checksum);
    file.Close();
    if (!written || !ReplaceWithRetries(fresh, path)) {
      port::DeletePath(fresh);
      return false;
    }
    // Windows gives a file that takes the name of one just replaced the
    // replaced one's creation time, and with it the old stamp: stamp again
    // (nothing is written where the stamp survived the rename).
    port::File placed;
    if (OpenExisting(path, &placed, &error)) stamp_.Stamp(path, &placed, checksum);
    return true;
  }
  return false;
}

bool ExclusionList::WriteListFile(const std::string& path, const std::string& content) {
  port::File file;
  port::OpenError error;
  // A list the user made read-only is left alone.
  if (!OpenExisting(path, &file, &error) && error != port::OpenError::kNotFound) return false;
  file.Close();
  const uint32_t checksum = TamperStamp::Checksum(content);
  if (ReplaceWithNewFile(path, content, checksum)) return true;
  // No new file could be made beside the list (or it could not replace the
  // list in time): rewrite it in place. A reader that catches it half
  // written finds its stamp wrong and waits for the lock before judging.
  if (!file.Open(path, port::Access::kReadWrite, port::kShareAll, port::Disposition::kOpenAlways) ||
      !file.Truncate() || !file.Write(content.data(), content.size())) {
    return false;
  }
  file.Sync();
  stamp_.Stamp(path, &file, checksum);
  return true;
}

void ExclusionList::Reload() {
  bool tampered;
  {
    std::lock_guard<std::mutex> lock(file_mutex_);
    tampered = ReloadLocked(FilePath(), false, nullptr, nullptr);
  }
  if (tampered) ShowTamperMessage();
}

bool ExclusionList::IsExcluded(const std::string& path) const { return Judge(path, std::string(), nullptr); }

bool ExclusionList::IsExcludedEntry(const std::string& path, const std::string& leaf_short,
                                    FolderMemo* folder) const {
  return Judge(path, leaf_short, folder);
}

bool ExclusionList::Judge(const std::string& path, const std::string& leaf_short, FolderMemo* folder) const {
  const Snapshot needles = CurrentNeedles();
  // The common case, asked for every file of a scan: no entries. Only the
  // fixed words are looked for then, in the path as given, so no short form
  // is looked up and nothing is copied.
  if (needles->empty()) return HoldsFixedWordMemo(path, folder);
  const std::string converted = UpperAscii(Comparable(EntryShortFormOrSelf(path, leaf_short, folder)));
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
    const std::string file_path = FilePath();
    port::FileLock file_lock;
    const bool locked = !file_path.empty() && file_lock.Lock(file_path, kLockWaitMs);
    // The file as it is now, read under the lock, so that what other
    // processes wrote since our last load is kept.
    std::string content;
    bool readable = false;
    tampered = ReloadLocked(file_path, locked, &content, &readable);
    const std::string entry = Comparable(ShortFormOrSelf(path, kMaxTestedPathLength));
    // The file's form of the entry: a path without an exact ANSI form (and
    // without a short form that has one) is not written at all, rather
    // than as some other path.
    std::string stored;
    if (IsExcluded(path)) {
      result = true;
    } else if (locked && readable && IsStorable(entry) && port::Utf8ToAnsi(entry, &stored)) {
      // Appending to a file whose last line has no line end would glue the
      // new entry to it.
      if (!content.empty() && content.back() != '\n') content += kLineEnd;
      content += stored + kLineEnd;
      if (WriteListFile(file_path, content)) {
        tampered = ReloadLocked(file_path, true, nullptr, nullptr) || tampered;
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
    const std::string file_path = FilePath();
    port::FileLock file_lock;
    const bool locked = !file_path.empty() && file_lock.Lock(file_path, kLockWaitMs);
    // The file as it is now, so entries that another process added since our
    // last load survive the rewrite.
    tampered = ReloadLocked(file_path, locked, nullptr, nullptr);
    if (locked) {
      // Natively normalising already drops a trailing "/", except from the
      // root, which must stay "/" so that an inactive "/" line can be
      // taken off.
      const std::string target = kBoundaryMatch ? NormalisePosixPath(path) : WithoutTrailingSeparator(path);
      std::vector<std::string> entries = *Current();
      for (std::string& entry : entries) {
        // Windows: also an entry exactly as given, so that every entry can be
        // taken off as it is listed, even one written with a trailing "\".
        if (kBoundaryMatch ? EqualsIgnoringCase(NormalisePosixPath(entry), target)
                           : EqualsIgnoringCase(entry, target) || EqualsIgnoringCase(entry, path)) {
          entry = kRemovedMarker;
          removed = true;
        }
      }
      if (removed) {
        std::string content;
        for (const std::string& entry : entries) {
          // Every entry was read from the file's ANSI text, so it has that
          // form again.
          if (!EqualsIgnoringCase(entry, kRemovedMarker)) content += port::Utf8ToAnsiMarked(entry, '|') + kLineEnd;
        }
        WriteListFile(file_path, content);
        tampered = ReloadLocked(file_path, true, nullptr, nullptr) || tampered;
      }
    }
  }
  if (tampered) ShowTamperMessage();
  return removed;
}

const char* ExclusionList::FindFirst() {
  bool tampered;
  {
    std::lock_guard<std::mutex> lock(file_mutex_);
    tampered = ReloadLocked(FilePath(), false, nullptr, nullptr);
    std::lock_guard<std::mutex> list_lock(list_mutex_);
    enumeration_ = AnsiCopy(entries_);
    cursor_ = 0;
  }
  if (tampered) ShowTamperMessage();
  return FindNext();
}

const char* ExclusionList::FindNext() {
  std::lock_guard<std::mutex> lock(list_mutex_);
  if (!enumeration_) {
    enumeration_ = AnsiCopy(entries_);
    cursor_ = 0;
  }
  if (cursor_ >= enumeration_->size()) return nullptr;
  return (*enumeration_)[cursor_++].c_str();
}

std::vector<std::string> ExclusionList::Entries() const { return *Current(); }

}  // namespace qx::engine
