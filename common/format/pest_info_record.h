// Pest-information records: the decoded content of the pest information
// database.
//   0 pestId i32 | 4 extra pos | 8 category pos | 12 description pos
//   16 author pos | 20 release-date pos (the last text) | 24 text area
// Positions count from offset 24; texts are zero-terminated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qx {

struct PestInfoRecord {
  int32_t pest_id = 0;
  std::string extra;
  std::string category;
  std::string description;
  std::string author;
  std::string release_date;
};

namespace pest_info_record {
constexpr size_t kPestIdOffset = 0;
constexpr size_t kPositionsOffset = 4;  // five u32 positions, in the order below
constexpr size_t kTextAreaOffset = 24;
constexpr size_t kTextCount = 5;
// Index of each text's position: extra, category, description, author,
// release date.
constexpr size_t kExtraText = 0;
constexpr size_t kCategoryText = 1;
constexpr size_t kDescriptionText = 2;
constexpr size_t kAuthorText = 3;
constexpr size_t kReleaseDateText = 4;
}  // namespace pest_info_record

// Appends the record in its on-disk form, texts laid out in the order extra,
// category, description, author, release date (the release date must come
// last: readers find the next record right after it).
void AppendPestInfoRecord(const PestInfoRecord& record, std::vector<uint8_t>* out);

// A record inside decoded data; the texts point into that data.
struct PestInfoView {
  int32_t pest_id = 0;
  const char* extra = nullptr;
  const char* category = nullptr;
  const char* description = nullptr;
  const char* author = nullptr;
  const char* release_date = nullptr;
};

// Walks at most `count` records from the start while each starts before the
// end of the data. The next record starts right after the release-date text.
// Stops for good at the first record that is cut off: its fixed part does not
// fit, or one of its texts has a position outside the data or no terminating
// zero inside it.
class PestInfoCursor {
 public:
  PestInfoCursor(const uint8_t* data, size_t size, int32_t count)
      : data_(data), size_(size), left_(count > 0 ? count : 0) {}
  bool Next(PestInfoView* view);

 private:
  const uint8_t* data_;
  size_t size_;
  int32_t left_;
  size_t offset_ = 0;
};

}  // namespace qx
