// Harmless sample "pest" files for tests and demonstrations: deterministic
// bytes from a seeded generator behind a text banner saying what they are.
// They are data, not programs; the sample database names them so that the
// scanners have something to find.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qx::dat {

struct SampleSpec {
  const char* name;  // also the file name stem
  uint32_t size;     // bytes
  const char* why;   // which edge of the format or the engine it exercises
};

// Every sample, in a fixed order.
const std::vector<SampleSpec>& SampleCatalog();

// The content of the named sample. Returns false for an unknown name.
// The same name always gives the same bytes, on every platform.
bool SampleContent(const std::string& name, std::vector<uint8_t>* content);

// Banner at the start of every sample (cut when a sample is smaller).
extern const char kSampleBanner[];

}  // namespace qx::dat
