#include "engine/scan/archive_scan.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <cstdio>
#include <new>
#include <random>
#include <set>
#include <vector>

#include "common/port/file_system.h"
#include "common/zip/zip_reader.h"
#include "common/zip/zip_temp_file.h"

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
  std::vector<uint8_t> work;  // sized at the first read past a prefix
};

// How reading an entry ended.
enum class ReadEnd {
  kDone,         // the data ended (whether it was whole is for CloseEntry)
  kScanLimit,    // the bytes of the top-level file ran out first
  kFileLimit,    // the nested archive grew past the size allowed on disk
  kDamaged,      // the data could not be inflated
  kWriteFailed,  // the scratch file could not take it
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
// file_limit, 0: no limit), else discarding it.
ReadEnd Drain(TopLevelScan& scan, ZipReader& zip, ZipTempFile* sink, uint64_t file_limit) {
  if (scan.work.empty()) scan.work.resize(kWorkSize);
  for (;;) {
    const uint64_t room = scan.Room();
    if (room == 0) return zip.EntryAtEnd() ? ReadEnd::kDone : ReadEnd::kScanLimit;
    const uint32_t ask = static_cast<uint32_t>(std::min<uint64_t>(kWorkSize, room));
    const int32_t n = zip.ReadEntry(scan.work.data(), ask);
    if (n < 0) return ReadEnd::kDamaged;
    if (n == 0) return ReadEnd::kDone;
    scan.inflated += static_cast<uint64_t>(n);
    if (sink == nullptr) continue;
    if (file_limit != 0 && sink->size() + static_cast<uint64_t>(n) > file_limit) return ReadEnd::kFileLimit;
    if (!sink->Append(scan.work.data(), static_cast<size_t>(n))) return ReadEnd::kWriteFailed;
  }
}

std::string UpperAscii(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// Pre-filter: only entries that could be a pest are identified.
bool WorthIdentifying(ScanEnvironment& env, const std::string& stored_name, uint32_t size) {
  if (size > env.LargestFileSize()) return false;
  if (env.ScanMode() != 1 && !env.SizeKnown(size)) return false;
  return env.AcceptsName(stored_name);
}

bool NamedLikeArchive(const std::string& stored_name) {
  return UpperAscii(stored_name.substr(0, 4095)).find(".ZIP") != std::string::npos;
}

PEST_INFORMATION* Identify(ScanEnvironment& env, const uint8_t* prefix, uint32_t size, const std::string& display) {
  PEST_INFORMATION* info = env.ScanBuffer(prefix, std::min(size, kPrefixLimit));
  if (info != nullptr) {
    info->path = env.CopyText(display);
    info->sizeMatches = info->fileSize == size ? 1 : 0;
  }
  return info;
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

// The open entry starts with "PK" (got bytes in scan.prefix) and its name
// says archive: extract it to a scratch file and scan that. chain names the
// entry. Returns the reason it was not fully examined, or 0; closes the entry.
int32_t ScanNestedArchive(TopLevelScan& scan, ZipReader& zip, uint32_t index, uint32_t got,
                          std::vector<std::string>& chain, const std::string& display, uint32_t depth,
                          int32_t* nested) {
  const uint64_t file_limit = scan.limits.maxFileBytes;
  int32_t refused = 0;
  ZipTempFile scratch;
  if (depth + 1 > scan.MaxDepth()) {
    refused = QX_REASON_DEPTH_LIMIT;
  } else if (file_limit != 0 && zip.StatedSize(index) > file_limit) {
    refused = QX_REASON_FILE_SIZE_LIMIT;
  } else if (!CreateScratch(&scratch) || !scratch.Append(scan.prefix, got)) {
    refused = QX_REASON_NO_TEMP_FOLDER;
  }
  if (refused != 0) {
    zip.CloseEntry();
    return refused;
  }
  const ReadEnd end = Drain(scan, zip, &scratch, file_limit);
  const bool intact = zip.CloseEntry() && end == ReadEnd::kDone;
  switch (end) {
    case ReadEnd::kScanLimit: scan.halt_reason = QX_REASON_SCAN_SIZE_LIMIT; return QX_REASON_SCAN_SIZE_LIMIT;
    case ReadEnd::kFileLimit: return QX_REASON_FILE_SIZE_LIMIT;
    case ReadEnd::kWriteFailed: return QX_REASON_NO_TEMP_FOLDER;
    case ReadEnd::kDone:
    case ReadEnd::kDamaged: break;
  }
  // Damaged data may still hold a whole archive (a wrong CRC, say), as it
  // would for any unzip tool: try it, and tell the damage.
  ZipReader inner;
  if (!inner.Open(scratch, scan.RecordsToIndex())) return QX_REASON_NESTED_UNREADABLE;
  *nested = ScanEntries(scan, inner, chain, display, depth + 1);
  return intact ? 0 : QX_REASON_ENTRY_DAMAGED;
}

// Identifies the entry (when `identify`) from its first bytes, then reads
// the rest to check it, or opens it as a nested archive (when its name says
// so and it starts like one). Each local header is examined once per
// archive: `seen` holds those examined so far.
EntryResult ExamineEntry(TopLevelScan& scan, ZipReader& zip, uint32_t index, uint32_t size, bool identify,
                         bool archive_name, std::set<uint64_t>& seen, std::vector<std::string>& chain,
                         const std::string& display, uint32_t depth) {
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
  if (!zip.OpenEntry(index)) {
    result.reason = QX_REASON_ENTRY_UNREADABLE;
    return result;
  }
  uint32_t want = identify ? std::min(size, kPrefixLimit) : 0;
  if (archive_name) {
    want = std::max(want, static_cast<uint32_t>(std::min<uint64_t>(zip.StatedSize(index), kMagicLength)));
  }
  uint32_t got = 0;
  const ReadEnd prefix_end = ReadPrefix(scan, zip, scan.prefix, want, &got);
  if (prefix_end == ReadEnd::kScanLimit) {
    zip.CloseEntry();
    scan.halt_reason = QX_REASON_SCAN_SIZE_LIMIT;
    result.reason = QX_REASON_SCAN_SIZE_LIMIT;
    return result;
  }
  if (got < want) {  // damaged or cut within the bytes that matter
    zip.CloseEntry();
    result.reason = QX_REASON_ENTRY_UNREADABLE;
    return result;
  }
  if (identify) result.info = Identify(scan.env, scan.prefix, size, display);

  if (archive_name && got >= 2 && scan.prefix[0] == 'P' && scan.prefix[1] == 'K') {
    result.reason = ScanNestedArchive(scan, zip, index, got, chain, display, depth, &result.nested);
    return result;
  }
  if (!identify) {  // only looked at to see whether it is an archive
    zip.CloseEntry();
    return result;
  }
  // The rest is read only to see that the entry is whole: damage there does
  // not undo the identification.
  const ReadEnd end = Drain(scan, zip, nullptr, 0);
  const bool intact = zip.CloseEntry() && end == ReadEnd::kDone;
  if (end == ReadEnd::kScanLimit) {
    scan.halt_reason = QX_REASON_SCAN_SIZE_LIMIT;
    result.reason = QX_REASON_SCAN_SIZE_LIMIT;
  } else if (!intact) {
    result.reason = QX_REASON_ENTRY_DAMAGED;
  }
  return result;
}

// Reports the entries of an open archive; chain names the archive. Stops
// at the first entry a limit of the top-level file forbids, telling it once
// for this archive.
int32_t ScanEntries(TopLevelScan& scan, ZipReader& zip, std::vector<std::string>& chain, const std::string& base,
                    uint32_t depth) {
  int32_t count = 0;
  std::set<uint64_t> seen;
  for (uint32_t index = 0; index < zip.Count(); ++index) {
    if (scan.halt_reason == 0 && scan.limits.maxFiles != 0 && scan.entries >= scan.limits.maxFiles) {
      scan.halt_reason = QX_REASON_FILE_COUNT_LIMIT;
    }
    if (scan.halt_reason != 0) {
      scan.Emit(QX_EVENT_NOT_SCANNED, scan.halt_reason, chain);
      break;
    }
    std::string name;
    uint32_t size = 0;
    if (!zip.EntryInfo(index, &name, &size)) continue;
    ++scan.entries;
    const std::string display = base + "|" + name;
    chain.push_back(name);
    const bool identify = WorthIdentifying(scan.env, name, size);
    const bool archive_name = NamedLikeArchive(name);
    EntryResult result;
    if (identify || archive_name) {
      result = ExamineEntry(scan, zip, index, size, identify, archive_name, seen, chain, display, depth);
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
                    const ScanCallbacks& callbacks) {
  std::unique_ptr<TopLevelScan> scan;
  try {
    scan.reset(new TopLevelScan(env, callbacks));
    std::vector<std::string> chain{archive};
    ZipReader zip;
    if (!zip.Open(archive, scan->RecordsToIndex())) {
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
