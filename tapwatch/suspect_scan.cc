/*
 * Reports a module safe when a loaded exclusion table matches its display name and head checksum,
 * or else when the safe list holds that checksum.
 */
#include "tapwatch/suspect_scan.h"

namespace qx::tapwatch {

bool IsKnownSafeModule(const DetectedModule& module, const KeyloggerExclusions& exclusions,
                       const SafeList& safe_list) {
  const std::string path = module.folder + "\\" + module.file_name;
  if (exclusions.Loaded()) {
    uint32_t crc = 0;
    if (!HeadCrc(path, &crc)) crc = 0;  // match by name alone
    if (exclusions.Match(module.display_name, crc)) return true;
  }
  return safe_list.Find(path) >= 0;
}

}  // namespace qx::tapwatch
