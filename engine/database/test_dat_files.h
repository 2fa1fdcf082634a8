// For tests and benchmarks: data files of the signature and pest-information
// formats built with the project's own writers (record writers, the "ZQ"
// encoder and the container builder), so fixtures are made, never stored.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "common/format/pest_file.h"
#include "common/format/pest_info_record.h"
#include "common/format/signature_record.h"
#include "common/zq/zq_encoder.h"

namespace qx::engine::testing {

// count < 0: the header count is the number of records given.
inline std::vector<uint8_t> SignatureFile(const std::vector<SignatureRecord>& records, int32_t count = -1,
                                          int level = 1) {
  std::vector<uint8_t> decoded;
  for (const SignatureRecord& record : records) AppendSignatureRecord(record, &decoded);
  zq::EncodeOptions options;
  options.level = level;
  const std::vector<uint8_t> block = zq::Encode(decoded.data(), decoded.size(), options);
  return pest_file::BuildImage(block, count < 0 ? static_cast<int32_t>(records.size()) : count,
                               pest_file::kKindSignatures);
}

inline std::vector<uint8_t> PestInfoFile(const std::vector<PestInfoRecord>& records, int32_t count = -1) {
  std::vector<uint8_t> decoded;
  for (const PestInfoRecord& record : records) AppendPestInfoRecord(record, &decoded);
  zq::EncodeOptions options;
  options.level = 1;
  const std::vector<uint8_t> block = zq::Encode(decoded.data(), decoded.size(), options);
  return pest_file::BuildImage(block, count < 0 ? static_cast<int32_t>(records.size()) : count,
                               pest_file::kKindPestInformation);
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline SignatureRecord Signature(int32_t pest_id, uint32_t pvt, const std::string& name, uint32_t file_size = 0,
                                 uint32_t image_crc = 0) {
  SignatureRecord record;
  record.pest_id = pest_id;
  record.pvt = pvt;
  record.name = name;
  record.file_size = file_size;
  record.image_crc = image_crc;
  return record;
}

}  // namespace qx::engine::testing
