/*
 * Reads a pest-information data file whole into memory and decodes it with the loader's check
 * order. It then walks the records and keeps one set of texts per pest id. A failed open or decode
 * returns its result code and adds nothing to texts.
 */
#include "tools/qxscan/pest_texts.h"

#include <fstream>
#include <iterator>
#include <vector>

#include "common/format/pest_file.h"
#include "common/format/pest_info_record.h"

namespace qx::qxscan {

int32_t LoadPestTexts(const std::string& path, std::map<int32_t, PestTexts>* texts) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return kDatCannotOpen;
  const std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  pest_file::Decoded decoded;
  const int32_t code = pest_file::DecodeImage(image.data(), image.size(), pest_file::CheckOrder::kLoader, &decoded);
  if (code != kDatOk) return code;
  PestInfoCursor cursor(decoded.data.data(), decoded.data.size(), decoded.record_count);
  PestInfoView view;
  while (cursor.Next(&view)) {
    PestTexts entry{view.category, view.description, view.author, view.release_date};
    texts->emplace(view.pest_id, std::move(entry));  // the first record of an id wins
  }
  return kDatOk;
}

}  // namespace qx::qxscan
