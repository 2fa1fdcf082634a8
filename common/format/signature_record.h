// Signature records: the decoded content of the signature database, laid end
// to end without padding.
//   0 pestId i32 | 4 pvt u32 | 8 u32 | 12 u32 | 16 imageCrc u32 | 20 fileSize u32
//   24 u32 | 28 N u32 | 32 N opaque bytes | 32+N name, zero-terminated
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qx {

struct SignatureRecord {
  int32_t pest_id = 0;
  uint32_t pvt = 0;
  uint32_t unused8 = 0;
  uint32_t unused12 = 0;
  uint32_t image_crc = 0;
  uint32_t file_size = 0;
  uint32_t unused24 = 0;
  std::vector<uint8_t> opaque;
  std::string name;
};

namespace signature_record {
constexpr size_t kPestIdOffset = 0;
constexpr size_t kPvtOffset = 4;
constexpr size_t kImageCrcOffset = 16;
constexpr size_t kFileSizeOffset = 20;
constexpr size_t kOpaqueLengthOffset = 28;
constexpr size_t kFixedSize = 32;
}  // namespace signature_record

// Appends the record in its on-disk form (N = opaque.size(); the name gets
// its terminating zero).
void AppendSignatureRecord(const SignatureRecord& record, std::vector<uint8_t>* out);

// A record inside decoded data; name points into that data.
struct SignatureView {
  uint32_t offset = 0;       // from the start of the decoded data
  int32_t pest_id = 0;
  uint32_t pvt = 0;
  uint32_t image_crc = 0;
  uint32_t file_size = 0;
  const uint8_t* opaque = nullptr;  // N bytes the engine skips
  uint32_t opaque_length = 0;
  const char* name = nullptr;
  size_t name_length = 0;
};

// Parses the record starting at offset. On success fills view, sets
// next_offset to the first byte after the name's zero and returns true.
// Returns false when the record does not lie wholly inside the size bytes
// (fixed part, opaque block and terminated name); any N is safe.
bool ParseSignatureAt(const uint8_t* data, size_t size, size_t offset, SignatureView* view,
                      size_t* next_offset);

// Walks at most `count` records from the start while each starts before the
// end of the data; stops for good at the first record that is cut off. A
// count of 0 or less yields nothing. Does not own the data.
class SignatureCursor {
 public:
  SignatureCursor(const uint8_t* data, size_t size, int32_t count)
      : data_(data), size_(size), left_(count > 0 ? count : 0) {}
  bool Next(SignatureView* view);

 private:
  const uint8_t* data_;
  size_t size_;
  int32_t left_;
  size_t offset_ = 0;
};

}  // namespace qx
