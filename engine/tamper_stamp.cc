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

// Read-and-write open with all sharing, as the read, the stamp and the
// discard use it: deletion is shared so that a writer can replace the file
// while it is open here.
bool OpenForStamp(const std::string& path, port::File* file, port::OpenError* error) {
  return file->Open(path, port::Access::kReadWrite, port::kShareAll, port::Disposition::kOpenExisting, error);
}
bool OpenForStamp(const std::string& path, port::File* file) {
  port::OpenError error;
  return OpenForStamp(path, file, &error);
}

bool ReadAll(port::File* file, std::string* content) {
  std::vector<char> chunk(kReadChunk);
  int64_t n;
  while ((n = file->Read(chunk.data(), chunk.size())) > 0) content->append(chunk.data(), static_cast<size_t>(n));
  return n == 0;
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

uint32_t TamperStamp::Checksum(const std::string& content) {
  if (content.empty() || content.size() >= kFourGiB) return 0;
  return Crc32(content.data(), content.size());
}

TamperStamp::Reading TamperStamp::Read(const std::string& path, std::string* content) {
  content->clear();
  if (path.empty()) return Reading::kTrusted;
  port::File file;
  port::OpenError error;
  // Only a file that can be opened for reading and writing is judged.
  const bool judged = OpenForStamp(path, &file, &error);
  if (!judged && error != port::OpenError::kNotFound &&
      !file.Open(path, port::Access::kRead, port::kShareAll, port::Disposition::kOpenExisting, &error)) {
    return error == port::OpenError::kNotFound ? Reading::kTrusted : Reading::kUnreadable;
  }
  if (!file.is_open()) return Reading::kTrusted;  // missing
  if (!ReadAll(&file, content)) {
    content->clear();
    return Reading::kUnreadable;
  }
  if (!judged) return Reading::kTrusted;
  const uint32_t checksum = Checksum(*content);
  if (checksum == 0 || checksum == 0xFFFFFFFFu) return Reading::kTrusted;
  port::FileTimes times;
  if (!file.GetTimes(&times)) return Reading::kTrusted;  // nothing to compare with
  if (StampOf(times.creation) == static_cast<uint16_t>(checksum)) return Reading::kTrusted;
  file.Close();
  return FolderKeepsStamps(path) ? Reading::kMismatch : Reading::kTrusted;
}

void TamperStamp::Discard(const std::string& path) {
  port::File file;
  if (OpenForStamp(path, &file)) file.Truncate();
}

bool TamperStamp::Verify(const std::string& path) {
  std::string content;
  if (Read(path, &content) != Reading::kMismatch) return true;
  Discard(path);
  return false;
}

void TamperStamp::Stamp(const std::string& path) {
  const uint32_t checksum = FileChecksum(path);
  port::File file;
  if (checksum != 0 && checksum != 0xFFFFFFFFu && OpenForStamp(path, &file)) Stamp(path, &file, checksum);
}

void TamperStamp::Stamp(const std::string& path, port::File* file, uint32_t checksum) {
  if (checksum == 0 || checksum == 0xFFFFFFFFu) return;
  port::FileTimes times;
  if (!file->GetTimes(&times)) return;
  const uint16_t stamp = static_cast<uint16_t>(checksum);
  // When the creation time carries these bits already there is nothing to
  // write, and reading them back would say nothing about whether a written
  // time is kept (wine, for one, reports the last write time as creation
  // time).
  if (StampOf(times.creation) == stamp) return;
  times.creation = WithStamp(times.creation, stamp);
  if (!file->SetTimes(times)) return;
  port::FileTimes back;
  if (file->GetTimes(&back)) kept_by_folder_[FolderOf(path)] = StampOf(back.creation) == stamp;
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
