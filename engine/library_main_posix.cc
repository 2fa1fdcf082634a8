// The load hook of libqxengine.so: what the DLL entry point does on Windows.
// When the library is loaded the engine is built and makes one
// initialisation attempt; when it is unloaded (dlclose or exit) the engine's
// destruction stops the eviction thread, which is safe to join here.
#include "engine/engine_instance.h"

namespace {

struct LibraryLoadHook {
  LibraryLoadHook() {
    try {
      qx::engine::TheEngine().OnLibraryLoad();
    } catch (...) {
      // A failed set-up shows itself in the host's own initialisation call.
    }
  }
};

const LibraryLoadHook load_hook;

}  // namespace
