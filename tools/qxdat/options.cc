/*
 * Parses one command's arguments against a list of OptionSpec. Each argument is positional, the
 * "--" terminator, or an option looked up by its long or short name. An option's value comes after
 * '=' or from the next argument. Values are stored under the long name, and that same key is how
 * repeats are caught.
 */
#include "tools/qxdat/options.h"

namespace qx::dat {
namespace {

const OptionSpec* FindLong(const std::vector<OptionSpec>& specs, const std::string& name) {
  for (const OptionSpec& s : specs) {
    if (name == s.name) return &s;
  }
  return nullptr;
}

const OptionSpec* FindShort(const std::vector<OptionSpec>& specs, char c) {
  for (const OptionSpec& s : specs) {
    // short_name 0 marks an option with no short form, so such an option is never matched here.
    if (s.short_name != 0 && s.short_name == c) return &s;
  }
  return nullptr;
}

}  // namespace

bool ParseArgs(const std::vector<std::string>& argv, const std::vector<OptionSpec>& specs, Args* args,
               std::string* error) {
  bool options_ended = false;
  for (size_t i = 0; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    // A lone "-", any text not starting with '-', and everything after "--" are positional.
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      args->positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    const OptionSpec* spec = nullptr;
    std::string value;
    bool has_inline_value = false;
    if (arg[1] == '-') {
      const size_t eq = arg.find('=');
      // The name runs from after the dashes to the first '='. For example, "--out=a=b" gives name
      // "out" and value "a=b".
      const std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
      spec = FindLong(specs, name);
      if (eq != std::string::npos) {
        value = arg.substr(eq + 1);
        has_inline_value = true;
      }
    } else if (arg.size() == 2) {
      spec = FindShort(specs, arg[1]);
    }
    if (spec == nullptr) {
      *error = "unknown option " + arg;
      return false;
    }
    // Error messages use the long form even when the short one was typed.
    const std::string shown = std::string("--") + spec->name;
    if (args->Has(spec->name)) {
      *error = shown + " given twice";
      return false;
    }
    if (spec->takes_value && !has_inline_value) {
      if (i + 1 >= argv.size()) {
        *error = shown + " needs a value";
        return false;
      }
      // The next argument is taken as the value even if it starts with '-'.
      value = argv[++i];
    } else if (!spec->takes_value && has_inline_value) {
      *error = shown + " takes no value";
      return false;
    }
    // A flag stores an empty string, so Has() still finds it.
    args->values[spec->name] = value;
  }
  return true;
}

}  // namespace qx::dat
