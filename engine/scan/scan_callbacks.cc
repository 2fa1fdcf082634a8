#include <string>
#include <vector>

#include "engine/scan/scan_environment.h"

namespace qx::engine {

int32_t ScanCallbacks::Report(const std::string& path, PEST_INFORMATION* info) const {
  // The callback takes a writable text; it gets its own copy.
  std::vector<char> text(path.begin(), path.end());
  text.push_back('\0');
  const int32_t found = info != nullptr ? 1 : 0;
  if (cdecl_callback != nullptr) return cdecl_callback(text.data(), found, info, user);
  if (stdcall_callback != nullptr) return stdcall_callback(text.data(), found, info, user);
  return 1;
}

}  // namespace qx::engine
