/*
 * Reads the two switches from the argument text by upper-casing an ASCII copy and searching it for
 * each switch name as a substring.
 */
#include "tapwatch/switches.h"

namespace qx::tapwatch {

Switches ParseSwitches(const std::string& arguments) {
  std::string upper = arguments;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  Switches switches;
  if (upper.find(kQuickSwitch) != std::string::npos) switches.quick = true;
  // Both searches run, so text holding both switches sets both flags.
  if (upper.find(kConditionalSwitch) != std::string::npos) switches.quick = switches.conditional = true;
  return switches;
}

}  // namespace qx::tapwatch
