/*
 * Builds a quarantine path by asking the caller's state callback about folder\file_name, then
 * about numbered variants, and takes the first one that is free or already holds the same bytes.
 */
#include "tapwatch/quarantine.h"

namespace qx::tapwatch {

std::string QuarantineTarget(const std::string& folder, const std::string& file_name,
                             const std::function<TargetState(const std::string& path)>& state) {
  const std::string plain = folder + "\\" + file_name;
  if (state(plain) != TargetState::kOther) return plain;
  const size_t dot = file_name.rfind('.');
  // A leading dot belongs to the stem, so ".hidden" becomes ".hidden (2)"; "a.b.dll" splits at its
  // last dot into "a.b" and ".dll".
  const std::string stem = dot == std::string::npos || dot == 0 ? file_name : file_name.substr(0, dot);
  const std::string extension = stem.size() == file_name.size() ? "" : file_name.substr(dot);
  for (int n = 2; n <= kMaxQuarantineNames; ++n) {
    const std::string candidate = folder + "\\" + stem + " (" + std::to_string(n) + ")" + extension;
    if (state(candidate) != TargetState::kOther) return candidate;
  }
  return "";
}

}  // namespace qx::tapwatch
