// Loading a library that sits beside the host, and looking up its exports:
// the only OS-specific part of the host.
#pragma once

#include <string>

namespace qx::host {

// The library `file_name`: the one already loaded in the process under that
// name if there is one (so the host never brings in a second copy of an
// engine that is loaded already), else loaded from the folder of the module
// that contains the host code. Null when it cannot be loaded. A library
// the host loads stays loaded for the life of the process; one it found
// loaded is not held by the host.
void* LoadLibraryBesideHost(const std::string& file_name);

// The address of an exported function, or null.
void* FindExport(void* library, const char* name);

// The folder of the module that contains the host code, with a trailing
// separator; empty when unknown.
std::string HostFolder();

}  // namespace qx::host
