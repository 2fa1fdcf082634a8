#include "engine/scan/archive_scan.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <random>
#include <vector>

#include "common/port/file_system.h"
#include "common/zip/zip_reader.h"

namespace qx::engine {

namespace {

constexpr uint32_t kPrefixLimit = 2047;
constexpr int kTempNameAttempts = 16;

std::string UpperAscii(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// Pre-filter: only entries that could be a pest are inflated.
bool WorthIdentifying(ScanEnvironment& env, const std::string& stored_name, uint32_t size) {
  if (size > env.LargestFileSize()) return false;
  if (env.ScanMode() != 1 && !env.SizeKnown(size)) return false;
  return env.AcceptsName(stored_name);
}

PEST_INFORMATION* IdentifyEntry(ScanEnvironment& env, ZipReader& zip, uint32_t index, uint32_t size,
                                const std::string& display) {
  std::vector<uint8_t> content;
  if (!zip.ExtractToMemory(index, &content)) return nullptr;
  const uint32_t n = static_cast<uint32_t>(std::min<size_t>({content.size(), size, kPrefixLimit}));
  PEST_INFORMATION* info = env.ScanBuffer(content.data(), n);
  if (info != nullptr) {
    info->path = env.CopyText(display);
    info->sizeMatches = info->fileSize == size ? 1 : 0;
  }
  return info;
}

// Extracts the entry to a new temporary file and scans it as an archive.
int32_t ScanNested(ScanEnvironment& env, ZipReader& zip, uint32_t index, const std::string& display,
                   const ScanCallbacks& callbacks, int depth) {
  std::string folder;
  if (!port::TempFolder(&folder)) return 0;
  if (!folder.empty() && (folder.back() == port::kPathSeparator || folder.back() == '\\')) folder.pop_back();
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    const std::string temp = TempArchiveName(folder);
    if (!zip.ExtractToFile(index, temp)) {
      port::PathAttributes existing;
      if (port::GetPathAttributes(temp, &existing)) continue;  // name taken: try another
      return 0;  // the entry cannot be extracted
    }
    const int32_t count = ScanArchive(env, temp, display, callbacks, depth + 1);
    port::DeletePath(temp);
    return count;
  }
  return 0;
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
                    const ScanCallbacks& callbacks, int depth) {
  ZipReader zip;
  if (!zip.Open(archive)) return 0;
  int32_t count = 0;
  const uint32_t entries = zip.Count();
  for (uint32_t index = 0; index < entries; ++index) {
    std::string stored_name;
    uint32_t size = 0;
    if (!zip.EntryInfo(index, &stored_name, &size)) continue;
    const std::string display = display_base + "|" + stored_name;

    PEST_INFORMATION* info = nullptr;
    if (WorthIdentifying(env, stored_name, size)) info = IdentifyEntry(env, zip, index, size, display);

    if (depth < kMaxArchiveDepth && UpperAscii(stored_name.substr(0, 4095)).find(".ZIP") != std::string::npos) {
      count += ScanNested(env, zip, index, display, callbacks, depth);
    }
    count += 1;
    if (callbacks.Report(display, info) == 0) break;
  }
  zip.Close();
  return count;
}

}  // namespace qx::engine
