// Writing small ZIP archives: test fixtures, the sample and demo tools.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qx {

struct ZipWriteEntry {
  enum class Method { kStored, kDeflated };

  std::string name;     // stored as given; use "/" between folders
  std::string content;  // any bytes
  Method method = Method::kDeflated;
  // Set: the entry is encrypted with the traditional ZIP encryption under
  // this password. Unset: plain.
  std::optional<std::string> password;
};

// Writes an archive holding `entries` in order to `path`, replacing any file
// there. Returns false on any failure, after which the file may be partial.
bool WriteZip(const std::string& path, const std::vector<ZipWriteEntry>& entries);

}  // namespace qx
