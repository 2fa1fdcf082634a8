/*
 * Parses the ZIP end record, central directory and local headers through positioned reads on
 * ArchiveBytes. ReadDirectory first calls FindEnd to locate the last end record, and the ZIP64 end
 * record it names. It then detects bytes placed in front of the archive and walks the central
 * records one after another up to the end record, filling Directory and describing any
 * disagreement in problem. ReadLocalHeader reads one entry's header at a given offset, and
 * CompareHeaders reports how that header differs from its central record. ApplyZip64Extra replaces
 * saturated 32-bit fields in both kinds of record.
 */
#include "common/zip/zip_directory.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "common/base/byte_io.h"

namespace qx::zip_internal {
namespace {

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kZip64EndSignature = 0x06064b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
// A digital-signature record may follow the last central record; ReadDirectory treats it as a
// normal end of the walk.
constexpr uint32_t kDigitalSignature = 0x05054b50;

// End record: signature, two disk numbers, entries on this disk, entries,
// directory size, directory offset, comment length.
constexpr uint32_t kEndSize = 22;
constexpr size_t kEndEntries = 10;
constexpr size_t kEndDirectorySize = 12;
constexpr size_t kEndDirectoryOffset = 16;
constexpr size_t kEndCommentLength = 20;
// The comment length is a 16-bit field, so the end record always lies within the last 22 + 65535
// bytes.
constexpr uint32_t kMaxComment = 0xFFFF;
// ZIP64 locator (right before the end record) and ZIP64 end record.
constexpr uint32_t kZip64LocatorSize = 20;
constexpr size_t kLocatorRecordOffset = 8;
constexpr uint32_t kZip64EndSize = 56;
constexpr size_t kZip64Entries = 32;
constexpr size_t kZip64DirectorySize = 40;
constexpr size_t kZip64DirectoryOffset = 48;

// Central record: fixed part, then name, extra field, comment.
constexpr uint32_t kCentralSize = 46;
constexpr size_t kCentralFlags = 8;
constexpr size_t kCentralMethod = 10;
constexpr size_t kCentralTime = 12;
constexpr size_t kCentralCrc = 16;
constexpr size_t kCentralCompressed = 20;
constexpr size_t kCentralUncompressed = 24;
constexpr size_t kCentralNameLength = 28;
constexpr size_t kCentralExtraLength = 30;
constexpr size_t kCentralCommentLength = 32;
constexpr size_t kCentralLocalOffset = 42;
// The largest possible central record: the fixed part plus three 16-bit lengths, each at most
// 0xFFFF.
constexpr uint32_t kCentralMax = kCentralSize + 3 * 0xFFFF;

// Local header: fixed part, then name and extra field.
constexpr uint32_t kLocalSize = 30;
constexpr size_t kLocalFlags = 6;
constexpr size_t kLocalMethod = 8;
constexpr size_t kLocalTime = 10;
constexpr size_t kLocalCrc = 14;
constexpr size_t kLocalCompressed = 18;
constexpr size_t kLocalUncompressed = 22;
constexpr size_t kLocalNameLength = 26;
constexpr size_t kLocalExtraLength = 28;

constexpr uint16_t kZip64ExtraId = 0x0001;
// A 32-bit size or offset of all ones means the real value is in the ZIP64 extra field.
constexpr uint32_t kSaturated32 = 0xFFFFFFFFu;

// The name stops at the first zero byte. Without a zero byte, all n bytes are kept.
std::string NameUpToZero(const uint8_t* p, size_t n) {
  const void* zero = std::memchr(p, 0, n);
  return std::string(reinterpret_cast<const char*>(p),
                     zero != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - p) : n);
}

// Replaces the saturated 32-bit fields, in their order, by the 64-bit
// values of the ZIP64 extra field, when it has them.
void ApplyZip64Extra(const uint8_t* extra, size_t n, std::initializer_list<uint64_t*> fields) {
  ByteReader r(extra, n);
  size_t at = 0;
  // Each extra block is a 16-bit id and a 16-bit length, followed by that many bytes. A block that
  // runs past n ends the scan with nothing changed.
  while (r.Has(at, 4)) {
    const uint16_t id = r.U16At(at);
    const uint16_t length = r.U16At(at + 2);
    if (!r.Has(at + 4, length)) return;
    if (id == kZip64ExtraId) {
      size_t field = at + 4;
      for (uint64_t* value : fields) {
        // Only saturated fields have an 8-byte value in the block, so unsaturated ones take no
        // room. For example, if only the compressed size is saturated, its value is the block's
        // first 8 bytes.
        if (*value != kSaturated32) continue;
        // A block too short for the next saturated field leaves that field and all later ones
        // saturated.
        if (field + 8 > at + 4 + length) return;
        *value = r.U64At(field);
        field += 8;
      }
      // Only the first ZIP64 block is used; any later one is ignored.
      return;
    }
    at += 4 + length;
  }
}

// Where the end record and the directory lie.
struct EndInfo {
  uint64_t records_end = 0;  // where the records must stop: the (ZIP64) end record
  // Taken from the 16-bit and 32-bit fields of the end record unless a ZIP64 end record replaces
  // them.
  uint64_t count = 0;
  uint64_t directory_size = 0;
  uint64_t directory_offset = 0;
};

bool FindEnd(ArchiveBytes& bytes, EndInfo* end) {
  const uint64_t size = bytes.size();
  if (size < kEndSize) return false;
  // A 1000-byte file searches all 1000 bytes; a large file searches only its last 22 + 65535 =
  // 65557 bytes.
  const uint32_t tail = static_cast<uint32_t>(std::min<uint64_t>(size, kEndSize + kMaxComment));
  // Searched where it lies when the file is in memory already.
  const uint8_t* data = bytes.View(size - tail, tail);
  std::unique_ptr<uint8_t[]> buffer;
  if (data == nullptr) {
    // With nothrow, a failed allocation makes FindEnd return false instead of throwing.
    buffer.reset(new (std::nothrow) uint8_t[tail]);
    if (buffer == nullptr || !bytes.ReadExact(size - tail, buffer.get(), tail)) return false;
    data = buffer.get();
  }
  ByteReader r(data, tail);
  // The last signature whose comment fits the file.
  for (uint32_t at = tail - kEndSize + 1; at-- > 0;) {
    if (r.U32At(at) != kEndSignature) continue;
    // The record plus its declared comment must fit in the tail; at = tail - 22 passes only with a
    // comment length of 0.
    if (at + kEndSize + r.U16At(at + kEndCommentLength) > tail) continue;
    const uint64_t position = size - tail + at;
    end->records_end = position;
    end->count = r.U16At(at + kEndEntries);
    end->directory_size = r.U32At(at + kEndDirectorySize);
    end->directory_offset = r.U32At(at + kEndDirectoryOffset);
    // A ZIP64 locator right before it names the ZIP64 end record, whose
    // values are the full ones.
    uint8_t locator[kZip64LocatorSize];
    uint8_t record[kZip64EndSize];
    // The locator is the 20 bytes just before the end record. at64 must lie before the end record,
    // so a locator pointing at or past the end record is ignored.
    if (position >= kZip64LocatorSize &&
        bytes.ReadExact(position - kZip64LocatorSize, locator, kZip64LocatorSize)) {
      ByteReader l(locator, sizeof locator);
      const uint64_t at64 = l.U64At(kLocatorRecordOffset);
      if (l.U32At(0) == kZip64LocatorSignature && at64 < position && bytes.ReadExact(at64, record, kZip64EndSize)) {
        ByteReader z(record, sizeof record);
        if (z.U32At(0) == kZip64EndSignature) {
          // The records must then stop at the ZIP64 end record, not the classic one.
          end->records_end = at64;
          end->count = z.U64At(kZip64Entries);
          end->directory_size = z.U64At(kZip64DirectorySize);
          end->directory_offset = z.U64At(kZip64DirectoryOffset);
        }
      }
    }
    // When the ZIP64 lookup fails, the classic values found above are kept and FindEnd still
    // succeeds.
    return true;
  }
  return false;
}

// Also false when fewer than 4 bytes can be read at offset.
bool IsSignatureAt(ArchiveBytes& bytes, uint64_t offset, uint32_t signature) {
  uint8_t b[4];
  return bytes.ReadExact(offset, b, 4) && ByteReader(b, 4).U32At(0) == signature;
}

// Parses the record at offset (which must end by `limit`) into *out and
// sets *length; false when there is no whole record there.
bool ReadCentralRecord(ArchiveBytes& bytes, uint64_t offset, uint64_t limit, std::vector<uint8_t>& buffer,
                       CentralRecord* out, uint32_t* length) {
  // offset is checked against limit first, so limit - offset cannot wrap.
  if (offset > limit || limit - offset < kCentralSize) return false;
  // Capping at kCentralMax keeps room within 32 bits.
  const uint32_t room = static_cast<uint32_t>(std::min<uint64_t>(limit - offset, kCentralMax));
  buffer.resize(kCentralSize);
  if (!bytes.ReadExact(offset, buffer.data(), kCentralSize)) return false;
  ByteReader fixed(buffer.data(), kCentralSize);
  if (fixed.U32At(0) != kCentralSignature) return false;
  const uint32_t name_length = fixed.U16At(kCentralNameLength);
  const uint32_t extra_length = fixed.U16At(kCentralExtraLength);
  const uint32_t total = kCentralSize + name_length + extra_length + fixed.U16At(kCentralCommentLength);
  // The comment must also end by limit, even though it is never read.
  if (total > room) return false;
  // Only the name and extra field are read; total skips past the comment to reach the next record.
  buffer.resize(kCentralSize + name_length + extra_length);
  if (!bytes.ReadExact(offset + kCentralSize, buffer.data() + kCentralSize, name_length + extra_length)) {
    return false;
  }
  ByteReader r(buffer.data(), buffer.size());
  out->name = NameUpToZero(buffer.data() + kCentralSize, name_length);
  out->flags = r.U16At(kCentralFlags);
  out->method = r.U16At(kCentralMethod);
  out->mod_time = r.U16At(kCentralTime);
  out->crc = r.U32At(kCentralCrc);
  out->compressed_size = r.U32At(kCentralCompressed);
  out->uncompressed_size = r.U32At(kCentralUncompressed);
  out->local_header = r.U32At(kCentralLocalOffset);
  // These are listed in the order the ZIP64 extra field stores them: uncompressed size, compressed
  // size, local header offset.
  ApplyZip64Extra(buffer.data() + kCentralSize + name_length, extra_length,
                  {&out->uncompressed_size, &out->compressed_size, &out->local_header});
  *length = total;
  return true;
}

}  // namespace

bool ReadDirectory(ArchiveBytes& bytes, uint32_t max_records, Directory* out) {
  // Both outputs are cleared first, so a false return leaves them empty.
  out->records.clear();
  out->problem.clear();
  EndInfo end;
  if (!FindEnd(bytes, &end)) return false;
  // Bytes in front of the archive (a self-extractor's program) shift every
  // offset: the directory ends where the end record starts.
  uint64_t shift = 0;
  uint64_t start = end.directory_offset;
  // Shift only when the directory fits just before the end record, a central signature sits there,
  // and none sits at the stored offset. For example, with a 4096-byte stub, stored offset 1000,
  // size 200 and the end record at 5296, start becomes 5096 and shift 4096.
  if (end.directory_size <= end.records_end && end.records_end - end.directory_size > end.directory_offset &&
      IsSignatureAt(bytes, end.records_end - end.directory_size, kCentralSignature) &&
      !IsSignatureAt(bytes, end.directory_offset, kCentralSignature)) {
    start = end.records_end - end.directory_size;
    shift = start - end.directory_offset;
  }
  // A zero count with nothing before the end record is a valid empty archive.
  if (end.count == 0 && start >= end.records_end) return true;  // an empty archive

  std::vector<uint8_t> buffer;
  uint64_t at = start;
  bool record_failed = false;
  for (;;) {
    if (max_records > 0 && out->records.size() >= max_records) return true;  // the rest is not looked at
    // The walk stops at the end record whatever the stored count says.
    if (at >= end.records_end) break;
    CentralRecord record;
    uint32_t length = 0;
    if (!ReadCentralRecord(bytes, at, end.records_end, buffer, &record, &length)) {
      // A digital-signature record after the directory ends the walk without a problem; any other
      // bytes that do not parse are reported.
      record_failed = !IsSignatureAt(bytes, at, kDigitalSignature);
      break;
    }
    // Stored offsets are relative to the archive's start; adding shift makes them offsets in the
    // file.
    record.local_header += shift;
    out->records.push_back(std::move(record));
    at += length;
  }
  const uint64_t held = out->records.size();
  // Not one record where the end record says there are some: no archive.
  if (held == 0 && end.count > 0) return false;
  // A failed record is reported before a count mismatch. For example, three good records followed
  // by a bad one gives "record 4 of the directory cannot be read".
  if (record_failed) {
    out->problem = "record " + std::to_string(held + 1) + " of the directory cannot be read";
  } else if (held != end.count) {
    out->problem = "the end record counts " + std::to_string(end.count) + " entries, the directory holds " +
                   std::to_string(held);
  }
  // Still true: the records read are usable, and problem says why they may not be all of them.
  return true;
}

bool ReadLocalHeader(ArchiveBytes& bytes, uint64_t offset, LocalRecord* out) {
  uint8_t fixed[kLocalSize];
  if (!bytes.ReadExact(offset, fixed, kLocalSize)) return false;
  ByteReader r(fixed, kLocalSize);
  if (r.U32At(0) != kLocalSignature) return false;
  const uint32_t name_length = r.U16At(kLocalNameLength);
  const uint32_t extra_length = r.U16At(kLocalExtraLength);
  // The name and extra field, at most 2 * 65535 bytes, are read in one go; a header that ends past
  // the file fails the read.
  std::vector<uint8_t> rest(name_length + extra_length);
  if (!rest.empty() && !bytes.ReadExact(offset + kLocalSize, rest.data(), static_cast<uint32_t>(rest.size()))) {
    return false;
  }
  out->name = NameUpToZero(rest.data(), name_length);
  out->flags = r.U16At(kLocalFlags);
  out->method = r.U16At(kLocalMethod);
  out->mod_time = r.U16At(kLocalTime);
  out->crc = r.U32At(kLocalCrc);
  out->compressed_size = r.U32At(kLocalCompressed);
  out->uncompressed_size = r.U32At(kLocalUncompressed);
  // A local header's ZIP64 block carries only the two sizes, with no offset field.
  ApplyZip64Extra(rest.data() + name_length, extra_length, {&out->uncompressed_size, &out->compressed_size});
  // This is where the entry's data starts: the fixed part, the name and the extra field all lie
  // before it.
  out->data = offset + kLocalSize + name_length + extra_length;
  return true;
}

// Only the name, the method and the two sizes are compared; the CRC, flags and time are not.
std::string CompareHeaders(const CentralRecord& central, const LocalRecord& local) {
  std::string differs;
  auto add = [&differs](const char* what) {
    if (!differs.empty()) differs += ", ";
    differs += what;
  };
  if (central.name != local.name) add("name");
  if (central.method != local.method) add("method");
  const bool deferred = (local.flags & kFlagDataDescriptor) != 0 && local.compressed_size == 0 &&
                        local.uncompressed_size == 0;
  if (!deferred && (central.compressed_size != local.compressed_size ||
                    central.uncompressed_size != local.uncompressed_size)) {
    add("sizes");
  }
  return differs;
}

}  // namespace qx::zip_internal
