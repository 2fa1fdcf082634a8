// Turns the CSV sources of the data files into records: the signature table,
// the pest-information table and the keylogger exclusion table. Every value
// is checked; the first bad one fails the table with its line and column.
//
// Checksum fields (pvt, image_crc, head_crc) take one of
//   NUMBER          decimal or 0x-prefixed hexadecimal, up to 0xFFFFFFFF
//   file:PATH       the CRC-32 of the head of that file
//   sample:NAME     the CRC-32 of the head of a generated sample file
// optionally preceded by "~" to store the bitwise complement. The head is
// the first min(size, 2047) bytes for pvt and head_crc, and the first
// min(size, 4096) bytes for image_crc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/format/pest_info_record.h"
#include "common/format/signature_record.h"
#include "common/format/twexc_file.h"
#include "tools/qxdat/csv.h"

namespace qx::dat {

// Bytes covered by the identity checksum of a file (pvt, HeadCrc) and by
// the image checksum.
constexpr size_t kHeadChecksumBytes = 2047;
constexpr size_t kImageChecksumBytes = 4096;
// Longest pest name: the engine hands names out in 256-byte fields.
constexpr size_t kMaxPestNameLength = 255;

// Reads at most `limit` bytes from the start of the file at path into head
// and its size into size. Returns false with a reason on failure. The tool
// resolves paths relative to the CSV's folder; tests pass fakes.
using HeadReader = std::function<bool(const std::string& path, size_t limit, std::vector<uint8_t>* head,
                                      uint64_t* size, std::string* reason)>;

bool ReadSignatureTable(const std::string& text, const HeadReader& read_head,
                        std::vector<SignatureRecord>* records, SourceError* error);

// Warnings (such as a repeated pest_id, of which lookups only ever find the
// first) are appended to warnings; they do not fail the table.
bool ReadPestInfoTable(const std::string& text, std::vector<PestInfoRecord>* records,
                       std::vector<SourceError>* warnings, SourceError* error);

bool ReadTwexcTable(const std::string& text, const HeadReader& read_head,
                    std::vector<ExclusionEntry>* entries, std::vector<SourceError>* warnings,
                    SourceError* error);

// Value grammar, exposed for tests. Decimal or 0x-hex; no sign on unsigned.
bool ParseUnsigned32(const std::string& text, uint32_t* value);
// Decimal with an optional "-", or 0x-hex taken as the 32-bit pattern.
bool ParseSigned32(const std::string& text, int32_t* value);

}  // namespace qx::dat
