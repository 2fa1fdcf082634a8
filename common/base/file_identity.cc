#include "common/base/file_identity.h"

#include "common/base/crc32.h"

namespace qx {

bool ComputeFileChecksums(const std::string& path, FileChecksums* checksums, bool want_second) {
  *checksums = FileChecksums();
  port::File file;
  if (!file.Open(path, port::Access::kRead, port::kShareRead, port::Disposition::kOpenExisting)) return false;
  uint64_t size = 0;
  if (!file.SizeAtOpen(&size) || !IdentifiableSize(size)) return false;
  // One read from the start serves both checksums: the 2047-byte prefix is
  // the start of the 4096-byte one, and ReadPrefix stops short only at the
  // end of the file or on an error, where both leave zeros alike.
  uint8_t prefix[kSecondIdentityPrefix] = {};
  const size_t wanted = PrefixLength(size, want_second ? kSecondIdentityPrefix : kIdentityPrefix);
  ReadPrefix(file, prefix, wanted);
  checksums->identity = Crc32(prefix, PrefixLength(size, kIdentityPrefix));
  if (want_second) checksums->second = Crc32(prefix, wanted);
  return true;
}

}  // namespace qx
