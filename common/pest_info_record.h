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
constexpr size_t kTextAreaOffset = 24;
}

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
// end of the data; stops at the first record whose texts are not all
// terminated inside the data.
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
