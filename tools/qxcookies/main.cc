// qxcookies: finds and removes the cookies the spyware cookie list names in
// the browsers' cookie stores of this machine's user (or of named folders),
// with the cookie cleaner's own lists, rules and store handling.
#include <iostream>
#include <string>
#include <vector>

#include "common/port/file_system.h"
#include "crumbwatch/cookie_data.h"
#include "crumbwatch/cookie_list.h"
#include "crumbwatch/cookie_match.h"
#include "crumbwatch/cookie_store.h"
#include "crumbwatch/store_discovery.h"
#include "crumbwatch/unzip32_binding.h"
#include "tools/qxcookies/options.h"
#include "tools/qxcookies/report.h"

namespace qx::qxcookies {
namespace {

constexpr char kVersion[] = "qxcookies 0.1.0";

// Looks for the cookie data file in the executable's own folder, e.g. "/opt/qx/qxcookies" gives
// "/opt/qx/" plus the file name; if the executable path is unknown, the bare name is returned and
// resolves against the working directory.
std::string DefaultListPath() {
  std::string exe;
  if (!port::ExecutablePath(&exe)) return crumbwatch::kCookieDataFileName;
  const size_t slash = exe.find_last_of(port::kPathSeparator);
  return (slash == std::string::npos ? std::string() : exe.substr(0, slash + 1)) + crumbwatch::kCookieDataFileName;
}

// Help and version return before any password, unzip binding or list loading happens, so they work
// without a list file.
int Run(const std::vector<std::string>& args) {
  Options options;
  std::string error;
  if (!ParseOptions(args, &options, &error)) {
    std::cerr << "qxcookies: " << error << "\n" << UsageText();
    return kExitIncomplete;
  }
  if (options.help) {
    std::cout << UsageText();
    return kExitNothing;
  }
  if (options.version) {
    std::cout << kVersion << "\n";
    return kExitNothing;
  }
  // The password is set before the lists are loaded so that loading can use it; an empty option
  // leaves it unset.
  if (!options.password.empty() && !crumbwatch::SetArchivePassword(options.password)) {
    std::cerr << "qxcookies: --password: at most " << crumbwatch::kMaxArchivePasswordLength << " characters\n";
    return kExitIncomplete;
  }
  Unzip32Entries unzip;
  crumbwatch::UnzipMemoryFunctions functions;
  // If the unzip entry points cannot be bound, the functions stay default-constructed and are
  // still passed to the list loader.
  if (BindUnzip32(&unzip)) {
    functions.unzip_to_memory = unzip.unzip_to_memory;
    functions.free_buffer = unzip.free_buffer;
  }
  const std::string list_path = options.list_path.empty() ? DefaultListPath() : options.list_path;
  crumbwatch::CookieList cookies;
  crumbwatch::KeepList keep;
  if (!crumbwatch::LoadCookieLists(functions, list_path, &cookies, &keep)) {
    std::cerr << "qxcookies: cannot load the lists from " << list_path
              << " (missing, damaged, or another password)\n";
    return kExitIncomplete;
  }
  const crumbwatch::CookieMatcher matcher(cookies);

  std::vector<crumbwatch::CookieStore> stores;
  // Without named folders, stores come from the known locations under the environment roots; with
  // them, every folder must yield at least one store, or the run stops before any store is scanned
  // or cleaned.
  if (options.profiles.empty()) {
    stores = crumbwatch::FindKnownStores(crumbwatch::EnvironmentRoots(), port::kPathSeparator);
  } else {
    for (const std::string& folder : options.profiles) {
      std::vector<crumbwatch::CookieStore> found = crumbwatch::FindStoresIn(folder, port::kPathSeparator);
      if (found.empty()) {
        std::cerr << "qxcookies: no cookie store in " << Printable(folder) << "\n";
        return kExitIncomplete;
      }
      stores.insert(stores.end(), found.begin(), found.end());
    }
  }

  const bool clean = options.command == Command::kClean;
  std::vector<StoreResult> results;
  // Each store is scanned or cleaned on its own with the same matcher and keep list, and results
  // keep the store order.
  for (const crumbwatch::CookieStore& store : stores) {
    StoreResult result;
    result.store = store;
    result.report = clean ? crumbwatch::CleanStore(store, matcher, keep) : crumbwatch::ScanStore(store, matcher, keep);
    results.push_back(std::move(result));
  }
  if (options.json) {
    WriteJson(results, clean, cookies, std::cout);
  } else {
    WriteText(results, clean, cookies, std::cout);
  }
  // Output is flushed before the exit status, which depends on the results and on whether this was
  // a clean, is returned.
  std::cout.flush();
  return ExitStatus(results, clean);
}

}  // namespace
}  // namespace qx::qxcookies

// The program name is dropped from the arguments, and any std::exception escaping Run is reported
// and exits with kExitIncomplete.
int main(int argc, char** argv) {
  try {
    return qx::qxcookies::Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& e) {
    std::cerr << "qxcookies: " << e.what() << "\n";
    return qx::qxcookies::kExitIncomplete;
  }
}
