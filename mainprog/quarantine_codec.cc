/*
 * Turns a file into its quarantine form and back. EncodeFile hashes the source with HashFile, then
 * reads it a second time, writing EncodeHeader's 64 bytes followed by each 64 KiB chunk scrambled
 * by ScrambleBody at its body offset, and accepts the result only if the second pass has the same
 * length and SHA-256 as the first. DecodeFile checks the stored header and the file length against
 * the expected size and digest before anything is written, then unscrambles into a ".qxpart" file,
 * checks the digest again, syncs, and only then renames onto the target. Each key byte depends
 * only on its position, so chunk boundaries never change the output.
 */
#include "mainprog/quarantine_codec.h"

#include <cstring>

#include "common/base/byte_io.h"
#include "common/port/file_system.h"

namespace qx::mainprog {
namespace {

// Chunk size for every read and write, 64 KiB, so memory use stays bounded for files up to
// kMaxQuarantinedBytes (1 GiB).
constexpr size_t kChunk = 64 * 1024;

// The key byte for body position `at`: a 64-bit mix of the position, so the
// stream never repeats within a file and needs no state between pieces.
uint8_t KeyAt(uint64_t at) {
  uint64_t x = (at >> 3) * 0x9E3779B97F4A7C15ull + 0x5158C1A7D3B2E4F1ull;
  x ^= x >> 29;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 32;
  // Eight positions in a row share one mixed value, and `at & 7` picks its byte: position 10 is in
  // group 1 (10 >> 3) and takes byte 2 (bits 16 to 23).
  return static_cast<uint8_t>(x >> (8 * (at & 7)));
}

// Loops because Read may return fewer bytes than asked; reaching the end (0) or an error before
// `n` bytes is a failure, which is how a cut stored file is caught.
bool ReadAll(port::File* file, uint8_t* data, size_t n) {
  size_t got = 0;
  while (got < n) {
    const int64_t r = file->Read(data + got, n - got);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

}  // namespace

// Layout: 8 magic bytes, the 8-byte size and the 32-byte digest fill 48 bytes, and Zeros adds the
// last 16 so the result is always kHeaderSize long.
std::vector<uint8_t> EncodeHeader(const QuarantineHeader& header) {
  std::vector<uint8_t> bytes;
  ByteWriter out(&bytes);
  out.Bytes(kQuarantineMagic, kMagicSize);
  out.U64(header.size);
  out.Bytes(header.digest.data(), header.digest.size());
  out.Zeros(kHeaderSize - bytes.size());
  return bytes;
}

bool DecodeHeader(const uint8_t* data, size_t size, QuarantineHeader* header) {
  // The length and magic are checked before ByteReader reads anything, so a short buffer is never
  // read past its end.
  if (size < kHeaderSize || std::memcmp(data, kQuarantineMagic, kMagicSize) != 0) return false;
  ByteReader in(data, size);
  QuarantineHeader read;
  read.size = in.U64At(kSizeOffset);
  std::memcpy(read.digest.data(), data + kDigestOffset, read.digest.size());
  // Bytes 48 to 63 must be zero; any other value marks the header as not this format.
  for (size_t i = kDigestOffset + 32; i < kHeaderSize; ++i) {
    if (data[i] != 0) return false;
  }
  if (!in.ok() || read.size > kMaxQuarantinedBytes) return false;
  *header = read;
  return true;
}

// XOR with a key that depends only on position, so a second call on the same bytes and offset
// brings them back.
void ScrambleBody(uint64_t offset, uint8_t* data, size_t n) {
  for (size_t i = 0; i < n; ++i) data[i] ^= KeyAt(offset + i);
}

// The size is checked before reading and the running total again during it, because the file may
// grow after Size answered.
bool HashFile(const std::string& path, QuarantineHeader* facts) {
  port::File in;
  uint64_t size = 0;
  if (!in.Open(path, port::Access::kRead, port::kShareAll, port::Disposition::kOpenExisting) || !in.Size(&size) ||
      size > kMaxQuarantinedBytes) {
    return false;
  }
  std::vector<uint8_t> buffer(kChunk);
  Sha256 hash;
  uint64_t total = 0;
  for (;;) {
    const int64_t got = in.Read(buffer.data(), buffer.size());
    if (got < 0) return false;
    if (got == 0) break;
    total += static_cast<uint64_t>(got);
    if (total > kMaxQuarantinedBytes) return false;
    hash.Update(buffer.data(), static_cast<size_t>(got));
  }
  facts->size = total;
  facts->digest = hash.Finish();
  return true;
}

CodecResult EncodeFile(const std::string& source, const std::string& target, QuarantineHeader* header) {
  // The source is read twice, for its digest and then for its bytes; a file
  // that changes in between is caught by comparing the two digests.
  QuarantineHeader facts;
  port::File probe;
  uint64_t size = 0;
  if (!probe.Open(source, port::Access::kRead, port::kShareAll, port::Disposition::kOpenExisting) ||
      !probe.Size(&size)) {
    return CodecResult::kSourceUnreadable;
  }
  // The probe only tells a file that is too large (kTooLarge) from one that cannot be opened,
  // before any hashing starts.
  probe.Close();
  if (size > kMaxQuarantinedBytes) return CodecResult::kTooLarge;
  if (!HashFile(source, &facts)) return CodecResult::kSourceUnreadable;

  port::File in;
  port::File out;
  if (!in.Open(source, port::Access::kRead, port::kShareAll, port::Disposition::kOpenExisting)) {
    return CodecResult::kSourceUnreadable;
  }
  // kCreateNew makes an existing target fail as kTargetUnwritable, so a stored file is never
  // replaced.
  if (!out.Open(target, port::Access::kWrite, port::kShareNone, port::Disposition::kCreateNew)) {
    return CodecResult::kTargetUnwritable;
  }
  CodecResult result = CodecResult::kOk;
  const std::vector<uint8_t> head = EncodeHeader(facts);
  if (!out.Write(head.data(), head.size())) result = CodecResult::kTargetUnwritable;
  std::vector<uint8_t> buffer(kChunk);
  Sha256 hash;
  uint64_t done = 0;
  while (result == CodecResult::kOk) {
    const int64_t got = in.Read(buffer.data(), buffer.size());
    // More bytes than the first pass counted means the file grew; reading stops before any byte
    // beyond `facts.size` is written.
    if (got < 0 || done + static_cast<uint64_t>(got) > facts.size) {
      result = CodecResult::kSourceUnreadable;
      break;
    }
    if (got == 0) break;
    hash.Update(buffer.data(), static_cast<size_t>(got));
    // The hash is fed before scrambling, so the digest compared at 490 is of the plain bytes, as
    // in the header.
    ScrambleBody(done, buffer.data(), static_cast<size_t>(got));
    if (!out.Write(buffer.data(), static_cast<size_t>(got))) result = CodecResult::kTargetUnwritable;
    done += static_cast<uint64_t>(got);
  }
  if (result == CodecResult::kOk && (done != facts.size || hash.Finish() != facts.digest)) {
    result = CodecResult::kSourceUnreadable;  // changed while it was read
  }
  if (result == CodecResult::kOk && !out.Sync()) result = CodecResult::kTargetUnwritable;
  out.Close();
  if (result != CodecResult::kOk) {
    // Any failure removes the partly written target, as the header file states.
    port::DeletePath(target);
    return result;
  }
  *header = facts;
  return CodecResult::kOk;
}

CodecResult DecodeFile(const std::string& stored, const std::string& target, const QuarantineHeader& expected) {
  port::File in;
  uint64_t stored_size = 0;
  if (!in.Open(stored, port::Access::kRead, port::kShareRead, port::Disposition::kOpenExisting) ||
      !in.Size(&stored_size)) {
    return CodecResult::kStoredUnreadable;
  }
  uint8_t head[kHeaderSize];
  QuarantineHeader header;
  if (!ReadAll(&in, head, sizeof head) || !DecodeHeader(head, sizeof head, &header) || header.size != expected.size ||
      header.digest != expected.digest || stored_size - kHeaderSize != header.size) {
    return CodecResult::kDamaged;
  }
  // All bytes go to a part file, so the target stays untouched until every check has passed.
  const std::string part = target + ".qxpart";
  port::File out;
  if (!out.Open(part, port::Access::kWrite, port::kShareNone, port::Disposition::kCreateAlways)) {
    return CodecResult::kTargetUnwritable;
  }
  CodecResult result = CodecResult::kOk;
  std::vector<uint8_t> buffer(kChunk);
  Sha256 hash;
  uint64_t done = 0;
  while (result == CodecResult::kOk && done < header.size) {
    const uint64_t left = header.size - done;
    // Reads the smaller of what is left and one chunk: 200000 bytes come as 65536, 65536, 65536
    // and 3392.
    const size_t want = left < buffer.size() ? static_cast<size_t>(left) : buffer.size();
    if (!ReadAll(&in, buffer.data(), want)) {
      result = CodecResult::kDamaged;
      break;
    }
    // Unscramble first, then hash: the reverse order of EncodeFile, so the digest is again of the
    // plain bytes.
    ScrambleBody(done, buffer.data(), want);
    hash.Update(buffer.data(), want);
    if (!out.Write(buffer.data(), want)) result = CodecResult::kTargetUnwritable;
    done += want;
  }
  if (result == CodecResult::kOk && hash.Finish() != header.digest) result = CodecResult::kDamaged;
  if (result == CodecResult::kOk && !out.Sync()) result = CodecResult::kTargetUnwritable;
  out.Close();
  // The rename replaces an existing target, which is what a restore with /Force relies on.
  if (result == CodecResult::kOk && !port::RenamePath(part, target)) result = CodecResult::kTargetUnwritable;
  // The part file is deleted after any failure, the failed rename included.
  if (result != CodecResult::kOk) port::DeletePath(part);
  return result;
}

}  // namespace qx::mainprog
