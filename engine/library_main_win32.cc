// The DLL entry point of qxengine.dll.
//
// Process attach: the engine (built on first use, after the C++ run-time has
// constructed every static object) sets up its scan control and makes one
// initialisation attempt. Process detach: the eviction thread is stopped so
// that no thread runs this library's code once it is unmapped. Under
// FreeLibrary (reserved == null) the stop waits for the thread to park in the
// system and then ends it (see database/periodic_thread.h: joining here
// would deadlock on the loader lock). At process exit (reserved != null) the
// system has already ended the thread and nothing is waited for. Thread
// attach and detach do nothing.
#include <windows.h>

#include "engine/engine_instance.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD reason, LPVOID reserved) {
  try {
    switch (reason) {
      case DLL_PROCESS_ATTACH:
        qx::engine::TheEngine().OnLibraryLoad();
        break;
      case DLL_PROCESS_DETACH:
        qx::engine::TheEngine().OnLibraryUnload(reserved != nullptr);
        break;
      default:
        break;
    }
  } catch (...) {
    // The loader must not see an exception; a failed set-up shows itself in
    // the host's own initialisation call.
  }
  return TRUE;
}
