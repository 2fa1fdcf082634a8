// tapwatch's command line: two switches found anywhere in it.
#pragma once

#include <string>

namespace qx::tapwatch {

constexpr char kQuickSwitch[] = "/QUICKCHECK";
constexpr char kConditionalSwitch[] = "/CONDITIONALQUICKCHECK";

struct Switches {
  bool quick = false;        // end after the analysis
  bool conditional = false;  // ask first whether to go on with the window
};

// The text after the program name, upper-cased and searched for the two
// switches as substrings; anything else is ignored. "/CONDITIONALQUICKCHECK"
// does not hold "/QUICKCHECK", so it sets the quick flag itself.
Switches ParseSwitches(const std::string& arguments);

}  // namespace qx::tapwatch
