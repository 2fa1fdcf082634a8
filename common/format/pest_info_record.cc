#include "common/format/pest_info_record.h"

#include "common/base/byte_io.h"

namespace qx {

void AppendPestInfoRecord(const PestInfoRecord& record, std::vector<uint8_t>* out) {
  // Texts go in position order extra, category, description, author and
  // release date: the release date must be last, because a reader finds the
  // next record right after it.
  const std::string* texts[] = {&record.extra, &record.category, &record.description,
                                &record.author, &record.release_date};
  ByteWriter w(out);
  w.I32(record.pest_id);
  uint32_t position = 0;
  for (const std::string* text : texts) {
    w.U32(position);
    position += static_cast<uint32_t>(text->size() + 1);
  }
  for (const std::string* text : texts) w.CString(*text);
}

bool PestInfoCursor::Next(PestInfoView* view) {
  using namespace pest_info_record;
  if (left_ <= 0 || offset_ >= size_) return false;
  ByteReader r(data_, size_);
  if (!r.Has(offset_, kTextAreaOffset)) {
    left_ = 0;
    return false;
  }
  const size_t area = offset_ + kTextAreaOffset;
  const char* texts[kTextCount] = {};
  size_t release_date_length = 0;
  for (size_t i = 0; i < kTextCount; ++i) {
    const uint32_t position = r.U32At(offset_ + kPositionsOffset + 4 * i);
    size_t length = 0;
    // A position past the data, or a text without its zero inside the data,
    // ends the walk. (area <= size_ holds, so size_ - area cannot wrap.)
    if (position >= size_ - area || !r.TextAt(area + position, SIZE_MAX, &texts[i], &length)) {
      left_ = 0;
      return false;
    }
    if (i == kReleaseDateText) release_date_length = length;
  }
  view->pest_id = r.I32At(offset_);
  view->extra = texts[0];
  view->category = texts[1];
  view->description = texts[2];
  view->author = texts[3];
  view->release_date = texts[4];
  const uint32_t release_position = r.U32At(offset_ + kPositionsOffset + 4 * kReleaseDateText);
  offset_ = area + release_position + release_date_length + 1;
  --left_;
  return true;
}

}  // namespace qx
