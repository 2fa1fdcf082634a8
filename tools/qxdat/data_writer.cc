/*
 * Builds complete data files from records: each builder lays its records out as bytes, compresses
 * them into one block with zq::Encode under the given options, and wraps the block in a header
 * that carries the record count. The signature and pest information files share
 * pest_file::BuildImage and differ only in the kind passed; the exclusion file uses its own record
 * and image builders. The LayOut functions return the uncompressed bytes on their own.
 */
#include "tools/qxdat/data_writer.h"

#include "common/format/pest_file.h"

namespace qx::dat {

std::vector<uint8_t> LayOutSignatures(const std::vector<SignatureRecord>& records) {
  std::vector<uint8_t> data;
  // Records are appended in input order; no records give an empty buffer.
  for (const SignatureRecord& r : records) AppendSignatureRecord(r, &data);
  return data;
}

std::vector<uint8_t> LayOutPestInfo(const std::vector<PestInfoRecord>& records) {
  std::vector<uint8_t> data;
  for (const PestInfoRecord& r : records) AppendPestInfoRecord(r, &data);
  return data;
}

std::vector<uint8_t> BuildSignatureFile(const std::vector<SignatureRecord>& records,
                                        const zq::EncodeOptions& options) {
  const std::vector<uint8_t> data = LayOutSignatures(records);
  // The record count goes into the header as int32_t, with the signature kind.
  return pest_file::BuildImage(zq::Encode(data.data(), data.size(), options),
                               static_cast<int32_t>(records.size()), pest_file::kKindSignatures);
}

std::vector<uint8_t> BuildPestInfoFile(const std::vector<PestInfoRecord>& records,
                                       const zq::EncodeOptions& options) {
  const std::vector<uint8_t> data = LayOutPestInfo(records);
  return pest_file::BuildImage(zq::Encode(data.data(), data.size(), options),
                               static_cast<int32_t>(records.size()), pest_file::kKindPestInformation);
}

std::vector<uint8_t> BuildTwexcFile(const std::vector<ExclusionEntry>& entries, const zq::EncodeOptions& options) {
  // The exclusion file's records and header come from its own builders, so no kind is passed here.
  const std::vector<uint8_t> data = BuildTwexcRecords(entries);
  return BuildTwexcImage(zq::Encode(data.data(), data.size(), options), static_cast<int32_t>(entries.size()));
}

}  // namespace qx::dat
