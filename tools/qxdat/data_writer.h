// Writers of whole data files from records: they lay the records out,
// compress them into one "ZQ" block and wrap it in the file's header. Used by
// qxdat and by tests anywhere in the tree that need a data file as a fixture.
#pragma once

#include <cstdint>
#include <vector>

#include "common/format/pest_info_record.h"
#include "common/format/signature_record.h"
#include "common/format/twexc_file.h"
#include "common/zq/zq_encoder.h"

namespace qx::dat {

// The signature database (QXFILE.DAT): kind 1, count = records.size().
std::vector<uint8_t> BuildSignatureFile(const std::vector<SignatureRecord>& records,
                                        const zq::EncodeOptions& options = {});

// The pest information database (QXINFO.DAT): kind 3.
std::vector<uint8_t> BuildPestInfoFile(const std::vector<PestInfoRecord>& records,
                                       const zq::EncodeOptions& options = {});

// The keylogger detector's exclusion file (twexc.dat): kind 2, unscrambled.
std::vector<uint8_t> BuildTwexcFile(const std::vector<ExclusionEntry>& entries,
                                    const zq::EncodeOptions& options = {});

// The decoded form of the records, as the writers above compress it.
std::vector<uint8_t> LayOutSignatures(const std::vector<SignatureRecord>& records);
std::vector<uint8_t> LayOutPestInfo(const std::vector<PestInfoRecord>& records);

}  // namespace qx::dat
