/*
 * Binds the entry points by loading unzip32.dll by name and resolving each export by its plain
 * name.
 */
#include <windows.h>

#include "crumbwatch/unzip32_binding.h"

namespace {

// Stores the address, or null when the export is missing, and says whether it was found. The cast
// goes through void* between function pointer types.
template <typename F>
bool Resolve(HMODULE library, const char* name, F* out) {
  FARPROC address = GetProcAddress(library, name);
  *out = reinterpret_cast<F>(reinterpret_cast<void*>(address));
  return address != nullptr;
}

}  // namespace

bool BindUnzip32(Unzip32Entries* entries) {
  HMODULE library = LoadLibraryA("unzip32.dll");  // kept loaded for the test's life
  if (library == nullptr) return false;
  bool ok = Resolve(library, "Wiz_Init", &entries->init);
  // Resolve runs before && ok, so every export is still tried after a miss.
  ok = Resolve(library, "Wiz_SetOpts", &entries->set_options) && ok;
  ok = Resolve(library, "Wiz_UnzipToMemory", &entries->unzip_to_memory) && ok;
  ok = Resolve(library, "Wiz_SingleEntryUnzip", &entries->single_entry_unzip) && ok;
  ok = Resolve(library, "UzpFreeMemBuffer", &entries->free_buffer) && ok;
  return ok;
}
