// Reads a data file the way the suite's readers do and collects everything a
// person may want to see: header fields, check value, block header, result
// code and records. Used by `qxdat dump` and `qxdat verify`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/format/pest_info_record.h"
#include "common/format/signature_record.h"
#include "common/format/twexc_file.h"

namespace qx::dat {

enum class FileKind { kUnknown, kSignatures, kPestInfo, kTwexc };

// "signatures", "info", "twexc" or "unknown".
const char* KindName(FileKind kind);
// Accepts the names above (except "unknown"). Returns false otherwise.
bool ParseKindName(const std::string& name, FileKind* kind);
// The kind a header's kind byte (offset 28) announces.
FileKind KindFromByte(uint8_t byte);
// The kind the suite's usual file name announces: QXFILE.DAT, QXINFO.DAT or
// twexc.dat, in any letter case, after the last folder separator ('/' or
// '\\'); kUnknown for any other name.
FileKind KindFromFileName(const std::string& path);

struct FileReport {
  size_t file_size = 0;
  bool has_magic = false;
  bool has_probe = false;       // the first 36 header bytes are present
  bool has_header = false;      // the whole 512-byte header is present
  uint32_t check_stored = 0;
  uint32_t check_computed = 0;  // over the body (over the block for twexc)
  uint64_t version = 0;
  uint32_t kind_field = 0;
  int32_t count = 0;
  uint32_t block_length = 0;

  FileKind kind = FileKind::kUnknown;  // the kind the file was read as
  bool kind_forced = false;            // by the caller (--kind)
  bool kind_from_file_name = false;    // the header named no known kind; the file name did

  bool has_block_header = false;   // the (descrambled) body starts with "ZQ"
  uint32_t decoded_size = 0;
  uint32_t block_checksum = 0;

  // The reader's verdict: the verifier's code (0, 3, 4, 5, 6) for the
  // scrambled files, and 0, 3 or 6 for the exclusion file, whose reader
  // only succeeds or fails.
  int32_t code = 0;

  // Records as the readers see them (the first `count`); also filled when
  // only the version marker is wrong, so that such a file can be examined.
  bool records_decoded = false;
  std::vector<SignatureRecord> signatures;
  std::vector<PestInfoRecord> infos;
  std::vector<ExclusionEntry> exclusions;
  size_t records_in_data = 0;  // whole records present, whatever the count says
};

// Inspects a file image. kind kUnknown reads the kind from the header; when
// the header names no known kind (files from other writers leave it 0 or
// put anything there), the kind comes from file_name (KindFromFileName), as
// the suite's readers, which never look at that field, know their files; a
// file that neither names leaves the records out.
FileReport Inspect(const std::vector<uint8_t>& file, FileKind kind, const std::string& file_name = "");

}  // namespace qx::dat
