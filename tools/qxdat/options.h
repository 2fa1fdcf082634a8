// Command-line options of one qxdat command: "--name value", "--name=value",
// "-x value", flags without a value, and "--" to end the options.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace qx::dat {

struct OptionSpec {
  const char* name;      // long name without the dashes
  char short_name;       // 0 when there is none
  bool takes_value;
};

struct Args {
  std::vector<std::string> positional;
  std::map<std::string, std::string> values;  // by long name; flags map to ""

  bool Has(const std::string& name) const { return values.count(name) != 0; }
  std::string Get(const std::string& name, const std::string& fallback = "") const {
    const auto it = values.find(name);
    return it == values.end() ? fallback : it->second;
  }
};

// Returns false with a message for an unknown option, a missing value, a
// value given to a flag, or an option given twice.
bool ParseArgs(const std::vector<std::string>& argv, const std::vector<OptionSpec>& specs, Args* args,
               std::string* error);

}  // namespace qx::dat
