/*
 * Generates the harmless sample files listed in a fixed catalog. SampleContent looks the name up,
 * writes a text banner and a name line at the start, cut to the sample's size, and fills the
 * remaining bytes from an xorshift32 generator seeded by the name's CRC-32, so each sample is
 * reproducible byte for byte.
 */
#include "tools/qxdat/sample_files.h"

#include <cstring>

#include "common/base/crc32.h"

namespace qx::dat {

const char kSampleBanner[] = "QUELLIX TEST SAMPLE - HARMLESS\r\n";

const std::vector<SampleSpec>& SampleCatalog() {
  // The sizes sit on either side of the 2047-byte head window and the 4096-byte image window; the
  // source-table tests expect the names in exactly this order in an error message.
  static const std::vector<SampleSpec> catalog = {
      {"keyspy", 20480, "larger than the 2047 bytes the identity checksum covers"},
      {"tapkey", 2047, "exactly the 2047 bytes the identity checksum covers"},
      {"remotemole", 2048, "one byte past the checksummed head"},
      {"bannerbar", 1024, "smaller than the checksummed head"},
      {"tracktail", 128, "tiny: the checksum covers the whole file"},
      {"popshow", 3000, "its pest name holds a comma (quoted in the CSV)"},
      {"snoopcam", 5000, "its signature stores the complemented checksum"},
      {"backtrap", 65536, "its signature carries an image checksum"},
      {"nightcall", 4096, "exactly one image-checksum window"},
      {"premiumdial", 12000, "its signature record carries opaque bytes (N > 0)"},
      {"safehook", 3072, "not a pest: the keylogger exclusions declare it safe"},
  };
  return catalog;
}

bool SampleContent(const std::string& name, std::vector<uint8_t>* content) {
  const SampleSpec* spec = nullptr;
  for (const SampleSpec& s : SampleCatalog()) {
    if (name == s.name) spec = &s;
  }
  if (spec == nullptr) return false;

  std::string head = kSampleBanner;
  head += "name: " + name + "\r\nGenerated test data, not a program. It does nothing.\r\n";
  content->assign(spec->size, 0);
  // A sample smaller than the banner keeps only as much of it as fits, so nothing is written past
  // the end.
  const size_t banner = head.size() < spec->size ? head.size() : spec->size;
  std::memcpy(content->data(), head.data(), banner);

  // xorshift32 seeded from the name: portable, and different per sample.
  uint32_t state = Crc32(name.data(), name.size()) | 1u;
  // The seed is forced odd and so never zero; a zero xorshift state would stay zero. Each byte is
  // the top 8 bits of the state after one step.
  for (size_t i = banner; i < content->size(); ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    (*content)[i] = static_cast<uint8_t>(state >> 24);
  }
  return true;
}

}  // namespace qx::dat
