#include "engine/scan/file_identification.h"

#include <algorithm>

#include "common/base/crc32.h"
#include "common/port/file_system.h"
#include "engine/host_records.h"
#include "engine/scan/export_text.h"

namespace qx::engine {
namespace {

// The file's current size, opened for query only so that no sharing of
// other openers stands in the way. False when it cannot be had or is 4 GiB
// or more: such a file matches no signature's size.
bool CurrentFileSize(const std::string& path, uint32_t* size) {
  port::File file;
  if (!file.Open(path, port::Access::kQuery, port::kShareRead | port::kShareWrite,
                 port::Disposition::kOpenExisting)) {
    return false;
  }
  uint64_t size64 = 0;
  if (!file.Size(&size64) || (size64 >> 32) != 0) return false;
  *size = static_cast<uint32_t>(size64);
  return true;
}

// Reads the identifying prefix of the file. False when the file cannot be
// opened, is empty, or is 4 GiB or larger.
bool PrefixChecksum(const std::string& path, uint32_t* checksum) {
  FileChecksums checksums;
  if (!ComputeFileChecksums(path, &checksums, /*want_second=*/false)) return false;
  *checksum = checksums.identity;
  return true;
}

PEST_INFORMATION* IdentifyByChecksum(PestDatabase& database, const std::string& path, uint32_t checksum) {
  PEST_MATCH match;
  if (!database.Identify(checksum, &match)) return nullptr;

  uint32_t size = 0;
  const bool size_known = CurrentFileSize(path, &size);
  PEST_INFORMATION* info = NewPestInformation(OutPath(path).c_str(), match.name);
  if (info == nullptr) return nullptr;
  info->pestId = match.pestId;
  info->pvt = match.pvt;
  info->sizeMatches = (size_known && size == match.fileSize) ? 1 : 0;
  info->fileSize = match.fileSize;
  return info;
}

}  // namespace

uint32_t IdentityChecksum(const uint8_t* data, size_t length) {
  return Crc32(data, std::min<size_t>(length, kIdentityPrefix));
}

PEST_INFORMATION* IdentifyFile(PestDatabase& database, const ExclusionList& exclusions, const std::string& path) {
  if (exclusions.IsExcluded(path)) return nullptr;
  uint32_t checksum = 0;
  if (!PrefixChecksum(path, &checksum)) return nullptr;
  return IdentifyByChecksum(database, path, checksum);
}

PEST_INFORMATION* IdentifyFilePrefix(PestDatabase& database, const std::string& path, uint64_t size,
                                     const uint8_t* prefix) {
  // Any size but 0: a file of 4 GiB or more is identified by its first
  // bytes too, and never matches a signature's 32-bit size.
  if (size == 0) return nullptr;
  return IdentifyByChecksum(database, path, Crc32(prefix, PrefixLength(size)));
}

PEST_INFORMATION* IdentifyBuffer(PestDatabase& database, const uint8_t* data, uint32_t length) {
  if (data == nullptr) length = 0;
  PEST_MATCH match;
  if (!database.Identify(IdentityChecksum(data, length), &match)) return nullptr;
  PEST_INFORMATION* info = NewPestInformation(nullptr, match.name);
  if (info == nullptr) return nullptr;
  info->pestId = match.pestId;
  info->pvt = match.pvt;
  info->fileSize = match.fileSize;
  return info;
}

}  // namespace qx::engine
