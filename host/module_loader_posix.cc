// POSIX side of the host's library loading (dlopen/dladdr).
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include "host/module_loader.h"

namespace qx::host {

std::string HostFolder() {
  Dl_info info;
  if (::dladdr(reinterpret_cast<void*>(&HostFolder), &info) == 0 || info.dli_fname == nullptr) return "";
  // The main program may be reported by a bare or relative name.
  const std::string name = info.dli_fname;
  const char* source = name.find('/') == std::string::npos ? "/proc/self/exe" : name.c_str();
  char resolved[PATH_MAX];
  if (::realpath(source, resolved) == nullptr) return "";
  std::string folder = resolved;
  const size_t slash = folder.rfind('/');
  if (slash == std::string::npos) return "";
  return folder.substr(0, slash + 1);
}

void* LoadLibraryBesideHost(const std::string& file_name) {
  // An engine loaded already is taken as it is, without a reference of the
  // host's own (as the Windows side takes it by its module handle): its
  // loader decides when it goes, and an engine that loaded this host as its
  // own dependency takes the host with it. The probe's reference is given
  // back at once.
  if (void* loaded = ::dlopen(file_name.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
    ::dlclose(loaded);
    return loaded;
  }
  const std::string folder = HostFolder();
  if (folder.empty()) return nullptr;
  return ::dlopen((folder + file_name).c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* FindExport(void* library, const char* name) { return ::dlsym(library, name); }

}  // namespace qx::host
