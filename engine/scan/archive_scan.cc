#include "engine/scan/archive_scan.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <cstdio>
#include <new>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "common/port/file_system.h"
#include "common/zip/zip_reader.h"
#include "common/zip/zip_temp_file.h"
#include "engine/scan/export_text.h"
#include "engine/scan/file_masks.h"

namespace qx::engine {

namespace {

constexpr uint32_t kPrefixLimit = 2047;
// Bytes read from an entry named like an archive to see whether it is one:
// archives, like the files the walk hands over, start with "PK".
constexpr uint32_t kMagicLength = 4;
constexpr int kTempNameAttempts = 16;
constexpr uint32_t kWorkSize = ZipReader::kWorkBufferSize;
constexpr uint64_t kUnlimited = UINT64_MAX;

// The work of one top-level file so far, against its limits, and what every
// level of its nesting shares.
struct TopLevelScan {
  TopLevelScan(ScanEnvironment& e, const ScanCallbacks& c) : env(e), callbacks(c), limits(e.ScanLimits()) {}

  // Bytes that may still be inflated.
  uint64_t Room() const {
    if (limits.maxScanBytes == 0) return kUnlimited;
    return inflated < limits.maxScanBytes ? limits.maxScanBytes - inflated : 0;
  }
  uint32_t MaxDepth() const {
    return limits.maxRecursion == 0 ? kArchiveDepthCeiling : std::min(limits.maxRecursion, kArchiveDepthCeiling);
  }
  // How many directory records an archive opened now needs indexed: one
  // more than may still be looked at, so that the limit shows.
  uint32_t RecordsToIndex() const {
    if (limits.maxFiles == 0) return 0;
    const uint32_t left = entries < limits.maxFiles ? limits.maxFiles - entries : 0;
    return left == UINT32_MAX ? 0 : left + 1;
  }
  void Emit(int32_t kind, int32_t reason, const std::vector<std::string>& chain) {
    EmitScanEvent(env, kind, reason, chain, callbacks.user);
  }

  ScanEnvironment& env;
  const ScanCallbacks& callbacks;
  const QX_SCAN_LIMITS limits;
  uint64_t inflated = 0;   // bytes inflated from all entries so far
  uint32_t entries = 0;    // entries looked at so far
  int32_t reported = 0;    // objects handed to the callback so far
  int32_t halt_reason = 0; // set when a limit ends all further work
  uint8_t prefix[kPrefixLimit];
  std::unique_ptr<uint8_t[]> work;  // kWorkSize bytes, made at the first read past a prefix that needs it
};

// How reading an entry ended.
enum class ReadEnd {
  kDone,         // the data ended (whether it was whole is for CloseEntry)
  kScanLimit,    // the bytes of the top-level file ran out first
  kFileLimit,    // the nested archive grew past the size allowed on disk
  kDamaged,      // the data could not be inflated
  kWriteFailed,  // the scratch file could not take it
  kCapped,       // more came than the caller wanted to see
};

// Reads the open entry into out until `want` bytes have come or the data
// ends; *got tells how many came.
ReadEnd ReadPrefix(TopLevelScan& scan, ZipReader& zip, uint8_t* out, uint32_t want, uint32_t* got) {
  *got = 0;
  while (*got < want) {
    const uint64_t room = scan.Room();
    if (room == 0) return zip.EntryAtEnd() ? ReadEnd::kDone : ReadEnd::kScanLimit;
    const uint32_t ask = static_cast<uint32_t>(std::min<uint64_t>(want - *got, room));
    const int32_t n = zip.ReadEntry(out + *got, ask);
    if (n < 0) return ReadEnd::kDamaged;
    if (n == 0) break;
    *got += static_cast<uint32_t>(n);
    scan.inflated += static_cast<uint64_t>(n);
  }
  return ReadEnd::kDone;
}

// Reads the rest of the open entry, into sink when given (no larger than
// file_limit, 0: no limit), else discarding it; without a sink it stops once
// the entry has given more than stop_after bytes (kCapped), as what comes
// after no longer matters.
ReadEnd Drain(TopLevelScan& scan, ZipReader& zip, ZipTempFile* sink, uint64_t file_limit,
              uint64_t stop_after = kUnlimited) {
  // Content skipped from memory needs no room of its own.
  if (scan.work == nullptr && (sink != nullptr || !zip.EntryInMemory())) scan.work.reset(new uint8_t[kWorkSize]);
  for (;;) {
    if (sink == nullptr && zip.EntryBytesRead() > stop_after) return ReadEnd::kCapped;
    const uint64_t room = scan.Room();
    if (room == 0) return zip.EntryAtEnd() ? ReadEnd::kDone : ReadEnd::kScanLimit;
    uint64_t ask = std::min<uint64_t>(kWorkSize, room);
    if (sink == nullptr && stop_after != kUnlimited) ask = std::min(ask, stop_after + 1 - zip.EntryBytesRead());
    const int32_t n = sink == nullptr ? zip.SkipEntry(static_cast<uint32_t>(ask), scan.work.get(), kWorkSize)
                                      : zip.ReadEntry(scan.work.get(), static_cast<uint32_t>(ask));
    if (n < 0) return ReadEnd::kDamaged;
    if (n == 0) return ReadEnd::kDone;
    scan.inflated += static_cast<uint64_t>(n);
    if (sink == nullptr) continue;
    if (file_limit != 0 && sink->size() + static_cast<uint64_t>(n) > file_limit) return ReadEnd::kFileLimit;
    if (!sink->Append(scan.work.get(), static_cast<size_t>(n))) return ReadEnd::kWriteFailed;
  }
}

std::string UpperAscii(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// Whether an entry of this size (the size of its content, not the one its
// records state) could be a pest: the pre-filter after the masks.
bool SizeCouldMatch(ScanEnvironment& env, uint64_t size) {
  if (size > env.LargestFileSize()) return false;
  return env.ScanMode() == 1 || env.SizeKnown(static_cast<uint32_t>(size));
}

bool NamedLikeArchive(const std::string& stored_name) {
  return UpperAscii(stored_name.substr(0, 4095)).find(".ZIP") != std::string::npos;
}

// Gives a record of an entry whose content is `size` bytes long (kUnlimited:
// not known) its path and size match.
PEST_INFORMATION* Named(ScanEnvironment& env, PEST_INFORMATION* info, uint64_t size, const std::string& display) {
  info->path = env.CopyText(OutPath(display));
  info->sizeMatches = size != kUnlimited && info->fileSize == size ? 1 : 0;
  return info;
}

// A record the scan holds while it reads on; dropped unless released.
struct HeldRecord {
  explicit HeldRecord(ScanEnvironment& scan_env) : env(scan_env) {}
  ~HeldRecord() {
    if (info != nullptr) env.DropRecord(info);
  }
  HeldRecord(const HeldRecord&) = delete;
  HeldRecord& operator=(const HeldRecord&) = delete;
  PEST_INFORMATION* Release() { return std::exchange(info, nullptr); }
  ScanEnvironment& env;
  PEST_INFORMATION* info = nullptr;
};

// Identifies the first got bytes of an entry whose content is `size` bytes
// long (kUnlimited: not known, the data is damaged after them).
PEST_INFORMATION* Identify(ScanEnvironment& env, const uint8_t* prefix, uint32_t got, uint64_t size,
                           const std::string& display) {
  PEST_INFORMATION* info = env.ScanBuffer(prefix, got);
  return info != nullptr ? Named(env, info, size, display) : nullptr;
}

// A new scratch file in the system's temporary folder; false when none can
// be made there.
bool CreateScratch(ZipTempFile* file) {
  std::string folder;
  if (!port::TempFolder(&folder)) return false;
  if (!folder.empty() && (folder.back() == port::kPathSeparator || folder.back() == '\\')) folder.pop_back();
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    switch (file->Create(TempArchiveName(folder))) {
      case ZipTempFile::CreateResult::kCreated: return true;
      case ZipTempFile::CreateResult::kNameTaken: continue;
      case ZipTempFile::CreateResult::kFailed: return false;
    }
  }
  return false;
}

int32_t ScanEntries(TopLevelScan& scan, ZipReader& zip, std::vector<std::string>& chain, const std::string& base,
                    uint32_t depth);

// What examining one entry gave.
struct EntryResult {
  PEST_INFORMATION* info = nullptr;
  int32_t nested = 0;  // entries reported from inside it
  int32_t reason = 0;  // QX_REASON_* when it was not fully examined
};

// Why a nested archive cannot be opened at this depth, or 0; on 0 *scratch
// is a new scratch file holding the first got bytes of scan.prefix.
int32_t NestedRefusal(TopLevelScan& scan, uint32_t depth, uint32_t got, ZipTempFile* scratch) {
  if (depth + 1 > scan.MaxDepth()) return QX_REASON_DEPTH_LIMIT;
  if (!CreateScratch(scratch) || !scratch->Append(scan.prefix, got)) return QX_REASON_NO_TEMP_FOLDER;
  return 0;
}

// The open entry starts with "PK" (its first bytes are in scratch) and its
// name says archive: extract the rest to scratch and scan that. chain names
// the entry. Returns the reason it was not fully examined, or 0; closes the
// entry. *size is the content's length when all of it was read, else
// kUnlimited.
int32_t ScanNestedArchive(TopLevelScan& scan, ZipReader& zip, ZipTempFile& scratch, std::vector<std::string>& chain,
                          const std::string& display, uint32_t depth, int32_t* nested, uint64_t* size) {
  const ReadEnd end = Drain(scan, zip, &scratch, scan.limits.maxFileBytes);
  if (end == ReadEnd::kDone) *size = zip.EntryBytesRead();
  const bool intact = zip.CloseEntry() && end == ReadEnd::kDone;
  switch (end) {
    case ReadEnd::kScanLimit: scan.halt_reason = QX_REASON_SCAN_SIZE_LIMIT; return QX_REASON_SCAN_SIZE_LIMIT;
    case ReadEnd::kFileLimit: return QX_REASON_FILE_SIZE_LIMIT;
    case ReadEnd::kWriteFailed: return QX_REASON_NO_TEMP_FOLDER;
    case ReadEnd::kDone:
    case ReadEnd::kDamaged:
    case ReadEnd::kCapped: break;
  }
  // Damaged data may still hold a whole archive (a wrong CRC, say), as it
  // would for any unzip tool: try it, and tell the damage. This archive stays
  // open meanwhile, without the memory it keeps for its next entry.
  zip.ReleaseEntryMemory();
  ZipReader inner;
  if (!inner.Open(scratch, scan.RecordsToIndex())) return QX_REASON_NESTED_UNREADABLE;
  *nested = ScanEntries(scan, inner, chain, display, depth + 1);
  return intact ? 0 : QX_REASON_ENTRY_DAMAGED;
}

// Examines an entry whose names the masks accept (`accepted`) or that is
// named like an archive, as an extractor would write it: from its local
// header, for as long as its data goes, whatever size the records state.
// Its first bytes identify an accepted entry; when they are a pest, the
// entry is read to its end (or until it is longer than any signature) to
// learn its real size, which decides the pre-filter and sizeMatches. An
// entry named like an archive that starts with "PK" is scanned as a nested
// archive. Each local header is examined once per archive: `seen` holds
// those examined so far.
EntryResult ExamineEntry(TopLevelScan& scan, ZipReader& zip, uint32_t index, bool accepted, bool archive_name,
                         std::set<uint64_t>& seen, std::vector<std::string>& chain, const std::string& display,
                         uint32_t depth) {
  EntryResult result;
  uint64_t local_header = 0;
  if (!zip.LocalHeaderOffset(index, &local_header)) {
    result.reason = QX_REASON_ENTRY_UNREADABLE;
    return result;
  }
  if (!seen.insert(local_header).second) {
    result.reason = QX_REASON_DUPLICATE_ENTRY;
    return result;
  }
  // An entry named like an archive may be read whole (as a nested archive);
  // of any other only the first bytes may be needed.
  if (!(archive_name ? zip.OpenEntry(index) : zip.OpenEntryForPrefix(index))) {
    result.reason = QX_REASON_ENTRY_UNREADABLE;
    return result;
  }
  uint32_t want = accepted ? kPrefixLimit : 0;
  if (archive_name) want = std::max(want, kMagicLength);
  uint32_t got = 0;
  const ReadEnd prefix_end = ReadPrefix(scan, zip, scan.prefix, want, &got);
  if (prefix_end == ReadEnd::kScanLimit) {
    zip.CloseEntry();
    scan.halt_reason = QX_REASON_SCAN_SIZE_LIMIT;
    result.reason = QX_REASON_SCAN_SIZE_LIMIT;
    return result;
  }
  if (prefix_end != ReadEnd::kDone) {  // damaged within the bytes that matter
    zip.CloseEntry();
    result.reason = QX_REASON_ENTRY_UNREADABLE;
    return result;
  }
  const uint32_t identity = std::min(got, kPrefixLimit);

  if (archive_name && got >= 2 && scan.prefix[0] == 'P' && scan.prefix[1] == 'K') {
    ZipTempFile scratch;
    result.reason = NestedRefusal(scan, depth, got, &scratch);
    if (result.reason == 0) {
      // The entries inside take scan.prefix over: the archive's own first
      // bytes are kept for its own identification.
      std::vector<uint8_t> own_prefix;
      if (accepted) own_prefix.assign(scan.prefix, scan.prefix + identity);
      uint64_t size = kUnlimited;
      result.reason = ScanNestedArchive(scan, zip, scratch, chain, display, depth, &result.nested, &size);
      if (accepted && size != kUnlimited && SizeCouldMatch(scan.env, size)) {
        result.info = Identify(scan.env, own_prefix.data(), identity, size, display);
      }
      return result;
    }
  }
  if (!accepted) {  // only looked at to see whether it is an archive
    zip.CloseEntry();
    return result;
  }
  // The verdict rests on the first bytes: what follows them can only rule a
  // pest out by the entry's size, or be damaged. An entry that goes on past
  // first bytes that are no pest is therefore not read further.
  HeldRecord held(scan.env);
  if (!zip.EntryAtEnd()) {
    held.info = scan.env.ScanBuffer(scan.prefix, identity);
    if (held.info == nullptr) {
      zip.CloseEntry();
      return result;
    }
  }
  // The rest is read to learn the real size and to see that the entry is
  // whole: damage there does not undo the identification.
  const ReadEnd end = Drain(scan, zip, nullptr, 0, scan.env.LargestFileSize());
  const uint64_t size = zip.EntryBytesRead();
  const bool intact = zip.CloseEntry() && end == ReadEnd::kDone;
  int32_t reason = 0;
  bool size_rules_out = false;
  switch (end) {
    case ReadEnd::kCapped: size_rules_out = true; break;  // longer than any signature: no pest
    case ReadEnd::kScanLimit:
      scan.halt_reason = QX_REASON_SCAN_SIZE_LIMIT;
      reason = QX_REASON_SCAN_SIZE_LIMIT;
      break;
    case ReadEnd::kDone:
      size_rules_out = !SizeCouldMatch(scan.env, size);
      if (!intact) reason = QX_REASON_ENTRY_DAMAGED;
      break;
    default: reason = QX_REASON_ENTRY_DAMAGED; break;
  }
  if (size_rules_out) return result;  // the record held, if any, is dropped
  // With the size unknown (cut short by a limit or by damage) the intact
  // first bytes are identified all the same.
  const uint64_t known_size = end == ReadEnd::kDone ? size : kUnlimited;
  result.info = held.info != nullptr ? Named(scan.env, held.Release(), known_size, display)
                                     : Identify(scan.env, scan.prefix, identity, known_size, display);
  if (result.reason == 0) result.reason = reason;
  return result;
}

// Whether the masks accept an entry: its directory name or its local name,
// each as stored or as the file Windows writes from it ("evil.exe." and
// "evil.exe::$DATA" make "evil.exe"). Any of them is enough: an extractor
// may write any of them.
bool AcceptsEntry(ScanEnvironment& env, const std::string& central, const std::string& local) {
  for (const std::string* name : {&central, &local}) {
    if (name == &local && local == central) break;
    if (env.AcceptsName(*name)) return true;
    const std::string windows = WindowsFileName(*name);
    if (windows != *name && env.AcceptsName(windows)) return true;
  }
  return false;
}

// Reports the entries of an open archive; chain names the archive. Stops
// at the first entry a limit of the top-level file forbids, telling it once
// for this archive.
int32_t ScanEntries(TopLevelScan& scan, ZipReader& zip, std::vector<std::string>& chain, const std::string& base,
                    uint32_t depth) {
  int32_t count = 0;
  std::set<uint64_t> seen;
  if (!zip.DirectoryProblem().empty()) {
    EmitScanEvent(scan.env, QX_EVENT_NOT_SCANNED, QX_REASON_DIRECTORY_DAMAGED, chain, scan.callbacks.user,
                  zip.DirectoryProblem().c_str());
  }
  for (uint32_t index = 0; index < zip.Count(); ++index) {
    if (scan.halt_reason == 0 && scan.limits.maxFiles != 0 && scan.entries >= scan.limits.maxFiles) {
      scan.halt_reason = QX_REASON_FILE_COUNT_LIMIT;
    }
    if (scan.halt_reason != 0) {
      scan.Emit(QX_EVENT_NOT_SCANNED, scan.halt_reason, chain);
      break;
    }
    std::string name;
    if (!zip.EntryInfo(index, &name, nullptr)) continue;
    ++scan.entries;
    const std::string display = base + "|" + name;
    chain.push_back(name);
    // An extractor writes the entry from its local header: when that names
    // it otherwise, both names are judged, and the disagreement is told.
    std::string local_name, differs;
    if (!zip.LocalInfo(index, &local_name, &differs)) local_name = name;
    if (!differs.empty()) {
      const std::string detail = "local header differs in " + differs +
                                 (local_name != name ? "; it names the entry \"" + local_name + "\"" : "");
      EmitScanEvent(scan.env, QX_EVENT_NOT_SCANNED, QX_REASON_HEADER_MISMATCH, chain, scan.callbacks.user,
                    detail.c_str());
    }
    const bool accepted = AcceptsEntry(scan.env, name, local_name);
    const bool archive_name = NamedLikeArchive(name) || NamedLikeArchive(local_name);
    EntryResult result;
    if (accepted || archive_name) {
      result = ExamineEntry(scan, zip, index, accepted, archive_name, seen, chain, display, depth);
    }
    if (result.reason != 0) scan.Emit(QX_EVENT_NOT_SCANNED, result.reason, chain);
    count += result.nested + 1;
    scan.Emit(QX_EVENT_OBJECT, 0, chain);
    chain.pop_back();
    ++scan.reported;
    if (scan.callbacks.Report(display, result.info) == 0) break;
  }
  return count;
}

}  // namespace

std::string TempArchiveName(const std::string& folder) {
  static std::atomic<uint32_t> sequence{0};
  thread_local std::mt19937 random{std::random_device{}()};
  char name[32];
  std::snprintf(name, sizeof name, "qxz%08x%04x.tmp", static_cast<unsigned>(random()),
                static_cast<unsigned>(sequence.fetch_add(1) & 0xFFFF));
  return folder.empty() ? std::string(name) : folder + port::kPathSeparator + name;
}

int32_t ScanArchive(ScanEnvironment& env, const std::string& archive, const std::string& display_base,
                    const ScanCallbacks& callbacks, const port::File* opened) {
  std::unique_ptr<TopLevelScan> scan;
  try {
    scan.reset(new TopLevelScan(env, callbacks));
    std::vector<std::string> chain{archive};
    ZipReader zip;
    const bool open = opened != nullptr ? zip.OpenBorrowed(opened->NativeHandle(), scan->RecordsToIndex())
                                        : zip.Open(archive, scan->RecordsToIndex());
    if (!open) {
      scan->Emit(QX_EVENT_NOT_SCANNED, QX_REASON_UNREADABLE_ARCHIVE, chain);
      return 0;
    }
    return ScanEntries(*scan, zip, chain, display_base, 0);
  } catch (const std::bad_alloc&) {
    // Out of memory part way: what was reported stays reported.
    return scan ? scan->reported : 0;
  }
}

}  // namespace qx::engine
