#include <string>
#include <vector>

#include "engine/scan/export_text.h"
#include "engine/scan/scan_environment.h"

namespace qx::engine {

int32_t ScanCallbacks::Report(const std::string& path, PEST_INFORMATION* info) const {
  if (sink != nullptr) return sink->Take(path, info);
  // The callback takes a writable text in the interface's code page; it
  // gets its own copy.
  std::string text = OutPath(path);
  const int32_t found = info != nullptr ? 1 : 0;
  if (cdecl_callback != nullptr) return cdecl_callback(text.data(), found, info, user);
  if (stdcall_callback != nullptr) return stdcall_callback(text.data(), found, info, user);
  return 1;
}

void EmitScanEvent(ScanEnvironment& env, int32_t kind, int32_t reason, const std::vector<std::string>& chain,
                   int32_t user, const char* detail) {
  // The path on disk in the interface's code page; the stored names inside
  // archives go out as the archives hold them.
  const std::string outermost = chain.empty() ? std::string() : OutPath(chain.front());
  std::vector<const char*> names;
  names.reserve(chain.size());
  for (size_t i = 0; i < chain.size(); ++i) names.push_back(i == 0 ? outermost.c_str() : chain[i].c_str());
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
