#include "engine/tamper_stamp.h"

#include <vector>

#include "common/base/crc32.h"
#include "common/port/file_system.h"
#include "common/port/system.h"

namespace qx::engine {
namespace {

constexpr size_t kReadChunk = 64 * 1024;
constexpr uint64_t kFourGiB = uint64_t{1} << 32;
// Flipped in the probe's stamp bits so the value written always differs from
// the one the file had.
constexpr uint16_t kProbeFlip = 0x5A5A;
// Names tried for the probe's scratch file before giving up.
constexpr int kProbeNames = 4;

std::string FolderOf(const std::string& path) {
  const size_t separator = path.rfind(port::kPathSeparator);
  return separator == std::string::npos ? std::string() : path.substr(0, separator);
}

// Read-and-write open with read and write sharing, as both the verify and
// the stamp use it.
bool OpenForStamp(const std::string& path, port::File* file) {
  return file->Open(path, port::Access::kReadWrite, port::kShareRead | port::kShareWrite,
                    port::Disposition::kOpenExisting);
}

}  // namespace

uint32_t TamperStamp::FileChecksum(const std::string& path) {
  port::File file;
  uint64_t size = 0;
  if (!file.Open(path, port::Access::kRead, port::kShareAll, port::Disposition::kOpenExisting) ||
      !file.Size(&size) || size == 0 || size >= kFourGiB) {
    return 0;
  }
  std::vector<uint8_t> chunk(kReadChunk);
  uint32_t reg = kCrc32Init;
  int64_t n;
  while ((n = file.Read(chunk.data(), chunk.size())) > 0) reg = Crc32Update(reg, chunk.data(), static_cast<size_t>(n));
  return reg ^ kCrc32Init;
}

bool TamperStamp::Verify(const std::string& path) {
  const uint32_t checksum = FileChecksum(path);
  if (checksum == 0 || checksum == 0xFFFFFFFFu) return true;
  port::File file;
  if (!OpenForStamp(path, &file)) return true;
  port::FileTimes times;
  if (!file.GetTimes(&times)) return true;  // nothing to compare with
  if (StampOf(times.creation) == static_cast<uint16_t>(checksum)) return true;
  if (!FolderKeepsStamps(path)) return true;
  file.Truncate();
  return false;
}

void TamperStamp::Stamp(const std::string& path) {
  const uint32_t checksum = FileChecksum(path);
  if (checksum == 0 || checksum == 0xFFFFFFFFu) return;
  port::File file;
  port::FileTimes times;
  if (!OpenForStamp(path, &file) || !file.GetTimes(&times)) return;
  const uint16_t stamp = static_cast<uint16_t>(checksum);
  // When the creation time carries these bits already, reading them back
  // says nothing about whether a written time is kept (wine, for one,
  // reports the last write time as creation time).
  const bool informative = StampOf(times.creation) != stamp;
  times.creation = WithStamp(times.creation, stamp);
  if (!file.SetTimes(times)) return;
  port::FileTimes back;
  if (informative && file.GetTimes(&back)) kept_by_folder_[FolderOf(path)] = StampOf(back.creation) == stamp;
}

TamperStamp::Knowledge TamperStamp::KnowledgeFor(const std::string& path) const {
  const auto it = kept_by_folder_.find(FolderOf(path));
  if (it == kept_by_folder_.end()) return Knowledge::kUnknown;
  return it->second ? Knowledge::kKept : Knowledge::kNotKept;
}

bool TamperStamp::FolderKeepsStamps(const std::string& path) {
  const std::string folder = FolderOf(path);
  const auto it = kept_by_folder_.find(folder);
  if (it != kept_by_folder_.end()) return it->second;
  bool kept = true;
  // A folder where no scratch file can be made stays unknown and is judged
  // as one that keeps stamps: the file check then runs as usual.
  if (ProbeFolder(path, &kept)) kept_by_folder_[folder] = kept;
  return kept;
}

// Stamps a scratch file beside `path` with bits it cannot already have and
// reads them back. False when the scratch file cannot be made or stamped.
// The scratch file is always created new: a name that is taken (by a file,
// or by a link planted to make us write elsewhere) is never opened, only
// passed over, and only a file made here is deleted again.
bool TamperStamp::ProbeFolder(const std::string& path, bool* kept) {
  const std::string stem = path + "." + std::to_string(port::CurrentProcessId());
  for (int attempt = 0; attempt < kProbeNames; ++attempt) {
    const std::string scratch = stem + (attempt == 0 ? "" : "." + std::to_string(attempt)) + ".probe";
    port::File file;
    port::OpenError error;
    if (!file.Open(scratch, port::Access::kReadWrite, port::kShareRead | port::kShareWrite,
                   port::Disposition::kCreateNew, &error)) {
      if (error == port::OpenError::kNotFound) return false;  // no such folder
      continue;
    }
    bool probed = false;
    port::FileTimes times;
    if (file.Write("\r\n", 2) && file.GetTimes(&times)) {
      const uint16_t wanted = static_cast<uint16_t>(StampOf(times.creation) ^ kProbeFlip);
      times.creation = WithStamp(times.creation, wanted);
      port::FileTimes back;
      if (file.SetTimes(times) && file.GetTimes(&back)) {
        *kept = StampOf(back.creation) == wanted;
        probed = true;
      }
    }
    file.Close();
    port::DeletePath(scratch);
    return probed;
  }
  return false;
}

}  // namespace qx::engine
