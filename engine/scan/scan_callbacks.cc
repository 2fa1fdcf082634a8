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

void EmitScanEvent(ScanEnvironment& env, int32_t kind, int32_t reason, const std::vector<std::string>& chain,
                   int32_t user, const char* detail) {
  std::vector<const char*> names;
  names.reserve(chain.size());
  for (const std::string& name : chain) names.push_back(name.c_str());
  QX_SCAN_EVENT event{};
  event.kind = kind;
  event.reason = reason;
  event.user = user;
  event.chainLength = static_cast<int32_t>(names.size());
  event.chain = names.data();
  event.detail = detail;
  env.ScanEvent(event);
}

}  // namespace qx::engine
