/*
 * Writes a SignatureRecord by appending its fields in layout order, and reads records back in
 * place. ParseSignatureAt checks that one record lies wholly inside the buffer, then fills a view
 * whose pointers point into that buffer. SignatureCursor calls it again and again, using each
 * record's end as the next record's start.
 */
#include "common/format/signature_record.h"

#include "common/base/byte_io.h"

namespace qx {

void AppendSignatureRecord(const SignatureRecord& record, std::vector<uint8_t>* out) {
  // Each write appends, so these calls must follow the field offsets exactly. The length word at
  // 28 comes before the N bytes it counts.
  ByteWriter w(out);
  w.I32(record.pest_id);
  w.U32(record.pvt);
  w.U32(record.unused8);
  w.U32(record.unused12);
  w.U32(record.image_crc);
  w.U32(record.file_size);
  w.U32(record.unused24);
  w.U32(static_cast<uint32_t>(record.opaque.size()));
  w.Bytes(record.opaque.data(), record.opaque.size());
  w.CString(record.name);
}

bool ParseSignatureAt(const uint8_t* data, size_t size, size_t offset, SignatureView* view,
                      size_t* next_offset) {
  using namespace signature_record;
  ByteReader r(data, size);
  // After this check offset + 32 <= size, so the subtraction below cannot wrap. For example, size
  // 100 and offset 50 leave 18 bytes of room.
  if (!r.Has(offset, kFixedSize)) return false;
  const uint32_t opaque_length = r.U32At(offset + kOpaqueLengthOffset);
  // Compare the hostile length with the room left rather than adding first.
  if (opaque_length > size - offset - kFixedSize) return false;
  const size_t name_offset = offset + kFixedSize + opaque_length;
  const char* name = nullptr;
  size_t name_length = 0;
  // The name must end in a zero inside the data. name_length leaves that zero out.
  if (!r.TextAt(name_offset, SIZE_MAX, &name, &name_length)) return false;

  view->offset = static_cast<uint32_t>(offset);
  view->pest_id = r.I32At(offset + kPestIdOffset);
  view->pvt = r.U32At(offset + kPvtOffset);
  view->image_crc = r.U32At(offset + kImageCrcOffset);
  view->file_size = r.U32At(offset + kFileSizeOffset);
  view->opaque = data + offset + kFixedSize;
  view->opaque_length = opaque_length;
  view->name = name;
  view->name_length = name_length;
  *next_offset = name_offset + name_length + 1;
  return true;
}

bool SignatureCursor::Next(SignatureView* view) {
  // left_ counts the records still allowed. offset_ reaching size_ ends the walk even when the
  // count would allow more.
  if (left_ <= 0 || offset_ >= size_) return false;
  size_t next = 0;
  if (!ParseSignatureAt(data_, size_, offset_, view, &next)) {
    left_ = 0;  // a record cut off ends the walk for good
    return false;
  }
  offset_ = next;
  --left_;
  return true;
}

}  // namespace qx
