/*
 * Builds a FileReport from a file image by reading it the way the suite's readers do. Inspect
 * first takes the raw header fields with ReadHeader. It then settles the kind in a fixed order:
 * the caller's choice, then the header's kind byte, then the file name. Twexc files go through
 * InspectTwexc, which reads the block straight from the file and parses it with ParseTwexcImage.
 * Every other kind, including one still unknown, goes through InspectScrambled, which descrambles
 * a copy of the body and runs the verifier. Both paths fill the header, check and block fields
 * before they try the records, so a file that fails to decode still reports them.
 */
#include "tools/qxdat/inspect.h"

#include <cstring>

#include "common/base/byte_io.h"
#include "common/format/pest_file.h"
#include "common/zq/zq_block.h"

namespace qx::dat {
namespace {

// Fills only the fields that need no decoding. The has_* flags record how much of the header is
// really present, so a real zero field can be told apart from a short file.
void ReadHeader(const std::vector<uint8_t>& file, FileReport* report) {
  ByteReader r(file.data(), file.size());
  report->file_size = file.size();
  // The magic is compared only when at least four bytes exist, so an empty or three-byte file gets
  // has_magic false instead of a read past the end.
  report->has_magic = file.size() >= 4 && std::memcmp(file.data(), pest_file::kMagic, 4) == 0;
  report->has_probe = file.size() >= twexc::kProbeSize;
  report->has_header = file.size() >= pest_file::kHeaderSize;
  // Fields of a short header read as 0.
  report->check_stored = r.U32At(pest_file::kCheckOffset);
  report->block_length = r.U32At(pest_file::kBlockLengthOffset);
  report->version = r.U64At(pest_file::kVersionOffset);
  report->kind_field = r.U32At(pest_file::kKindOffset);
  // The count is read as signed, so a stored value with the top bit set shows as a negative count.
  report->count = r.I32At(pest_file::kCountOffset);
}

// Expects a block that is already plain. decoded_size comes from zq::DecodedSize whatever the
// bytes are. The checksum is read only when the block is long enough and starts with 'Z','Q';
// otherwise block_checksum keeps its earlier value.
void ReadBlockHeader(const uint8_t* block, size_t length, FileReport* report) {
  report->decoded_size = zq::DecodedSize(block, length);
  report->has_block_header = length >= zq::kHeaderSize && block[0] == 'Z' && block[1] == 'Q';
  if (report->has_block_header) {
    report->block_checksum = ByteReader(block, length).U32At(zq::kChecksumOffset);
  }
}

// Fills signatures with at most count records, then walks the same data again capped only at
// INT32_MAX to count the whole records it holds. For example, count 2 over three records gives 2
// signatures and records_in_data 3.
void CollectSignatures(const pest_file::DecodedBlock& data, int32_t count, FileReport* report) {
  SignatureCursor cursor(data.data(), data.size(), count);
  SignatureView v;
  while (cursor.Next(&v)) {
    SignatureRecord r;
    r.pest_id = v.pest_id;
    r.pvt = v.pvt;
    r.image_crc = v.image_crc;
    r.file_size = v.file_size;
    // Copies the bytes into the record's own containers, so the record no longer depends on the
    // view.
    r.opaque.assign(v.opaque, v.opaque + v.opaque_length);
    r.name.assign(v.name, v.name_length);
    report->signatures.push_back(std::move(r));
  }
  SignatureCursor all(data.data(), data.size(), INT32_MAX);
  while (all.Next(&v)) ++report->records_in_data;
}

// Makes the same two passes as CollectSignatures: up to count records into infos, then an uncapped
// pass for records_in_data.
void CollectPestInfo(const pest_file::DecodedBlock& data, int32_t count, FileReport* report) {
  PestInfoCursor cursor(data.data(), data.size(), count);
  PestInfoView v;
  while (cursor.Next(&v)) {
    report->infos.push_back({v.pest_id, v.extra, v.category, v.description, v.author, v.release_date});
  }
  PestInfoCursor all(data.data(), data.size(), INT32_MAX);
  while (all.Next(&v)) ++report->records_in_data;
}

// Handles the scrambled kinds and any file whose kind stayed unknown.
void InspectScrambled(const std::vector<uint8_t>& file, FileReport* report) {
  if (report->has_header) {
    // The check value is taken over the still-scrambled body after the 512-byte header. Only a
    // copy is descrambled for the block header, so file stays untouched for DecodeImage below.
    const uint8_t* body = file.data() + pest_file::kHeaderSize;
    const size_t body_size = file.size() - pest_file::kHeaderSize;
    report->check_computed = pest_file::CheckValue(body, body_size);
    std::vector<uint8_t> plain(body, body + body_size);
    pest_file::Descramble(plain.data(), plain.size());
    ReadBlockHeader(plain.data(), plain.size(), report);
  }
  pest_file::Decoded decoded;
  // The verdict kept in code always comes from the unpatched file.
  report->code = pest_file::DecodeImage(file.data(), file.size(), pest_file::CheckOrder::kVerify, &decoded);
  if (report->code == kDatIncompatible) {
    // Only the marker is wrong: decode a copy with the marker put right, so
    // that the records can still be shown.
    std::vector<uint8_t> fixed = file;
    ByteWriter w(&fixed);
    // Writes the 64-bit marker as two 32-bit halves: the low half at kVersionOffset, the high half
    // at +4. The second decode's return value is dropped, so code stays kDatIncompatible.
    w.PatchU32(pest_file::kVersionOffset, static_cast<uint32_t>(pest_file::kVersionMarker));
    w.PatchU32(pest_file::kVersionOffset + 4, static_cast<uint32_t>(pest_file::kVersionMarker >> 32));
    pest_file::DecodeImage(fixed.data(), fixed.size(), pest_file::CheckOrder::kVerify, &decoded);
  }
  // An empty buffer means neither decode gave data, so records_decoded stays false and no
  // collector runs.
  if (decoded.data.empty()) return;
  report->records_decoded = true;
  // A file still of kind kUnknown matches neither collector, so it reports only its header, check
  // and verdict.
  if (report->kind == FileKind::kSignatures) CollectSignatures(decoded.data, report->count, report);
  if (report->kind == FileKind::kPestInfo) CollectPestInfo(decoded.data, report->count, report);
}

void InspectTwexc(const std::vector<uint8_t>& file, FileReport* report) {
  if (report->has_header) {
    const size_t room = file.size() - pest_file::kHeaderSize;
    // Clamps the header's block_length to the bytes that really follow the header. For example, a
    // length of 1000 with 200 bytes left checks only those 200.
    const size_t length = report->block_length < room ? report->block_length : room;
    const uint8_t* block = file.data() + pest_file::kHeaderSize;
    report->check_computed = pest_file::CheckValue(block, length);
    ReadBlockHeader(block, length, report);
  }
  // With no magic the function stops before parsing, leaving exclusions empty and records_decoded
  // false.
  if (!report->has_magic) {
    report->code = kDatWrongMagic;
    return;
  }
  if (!ParseTwexcImage(file.data(), file.size(), &report->exclusions)) {
    report->code = kDatCorrupt;
    // Gives up when the file is too short for the probe, which also keeps the kind-byte index in
    // range. It also gives up when the kind byte is already the exclusion value, since patching
    // could not change the outcome.
    if (!report->has_probe || file[pest_file::kKindOffset] == pest_file::kKindKeyloggerExclusions) return;
    // The detector refuses a file whose kind byte is not 2; read as twexc
    // anyway (forced or by its name), a copy with the byte put right still
    // shows what the file holds.
    std::vector<uint8_t> fixed = file;
    fixed[pest_file::kKindOffset] = pest_file::kKindKeyloggerExclusions;
    // code stays kDatCorrupt even when the patched copy parses; only the records are shown.
    if (!ParseTwexcImage(fixed.data(), fixed.size(), &report->exclusions)) return;
  } else {
    report->code = kDatOk;
  }
  report->records_decoded = true;
  // Divides the block header's decoded size by the fixed record size and drops any remainder. For
  // example, two entries give 2 * kRecordSize, which yields 2.
  report->records_in_data = report->decoded_size / twexc::kRecordSize;
}

}  // namespace

// kUnknown breaks out to the shared fallback, which also covers any value outside the enum.
const char* KindName(FileKind kind) {
  switch (kind) {
    case FileKind::kSignatures:
      return "signatures";
    case FileKind::kPestInfo:
      return "info";
    case FileKind::kTwexc:
      return "twexc";
    case FileKind::kUnknown:
      break;
  }
  return "unknown";
}

// Matches case-sensitively and tries only the three real kinds. "unknown" and "Signatures"
// therefore both fail, and *kind is left unchanged.
bool ParseKindName(const std::string& name, FileKind* kind) {
  for (FileKind k : {FileKind::kSignatures, FileKind::kPestInfo, FileKind::kTwexc}) {
    if (name == KindName(k)) {
      *kind = k;
      return true;
    }
  }
  return false;
}

FileKind KindFromByte(uint8_t byte) {
  switch (byte) {
    case pest_file::kKindSignatures:
      return FileKind::kSignatures;
    case pest_file::kKindKeyloggerExclusions:
      return FileKind::kTwexc;
    case pest_file::kKindPestInformation:
      return FileKind::kPestInfo;
    default:
      return FileKind::kUnknown;
  }
}

// Keeps the text after the last '/' or '\\', upper-cases ASCII letters only and compares the whole
// name. So "QXFILE.DAT.bak" and "QXFILE.DAT/other" give kUnknown.
FileKind KindFromFileName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (name == "QXFILE.DAT") return FileKind::kSignatures;
  if (name == "QXINFO.DAT") return FileKind::kPestInfo;
  if (name == "TWEXC.DAT") return FileKind::kTwexc;
  return FileKind::kUnknown;
}

FileReport Inspect(const std::vector<uint8_t>& file, FileKind kind, const std::string& file_name) {
  FileReport report;
  ReadHeader(file, &report);
  report.kind_forced = kind != FileKind::kUnknown;
  // Only the low byte of the 32-bit kind field is looked at. For example, a field of 0x103 maps
  // through byte 3 to kPestInfo.
  report.kind = report.kind_forced ? kind : KindFromByte(static_cast<uint8_t>(report.kind_field));
  if (report.kind == FileKind::kUnknown) {
    // The suite's readers never look at the kind field: they know a file by
    // the name they open it under, so this reads it the same way.
    report.kind = KindFromFileName(file_name);
    // Set only when the file name, not the caller or the header, decided the kind.
    report.kind_from_file_name = report.kind != FileKind::kUnknown;
  }
  // Every kind other than twexc takes the scrambled path, including one still unknown.
  if (report.kind == FileKind::kTwexc) {
    InspectTwexc(file, &report);
  } else {
    InspectScrambled(file, &report);
  }
  return report;
}

}  // namespace qx::dat
