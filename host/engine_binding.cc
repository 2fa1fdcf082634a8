/*
 * Binds the engine library at most once per process. Engine() runs Bind() under a double-checked
 * lock; Bind() loads the library beside the host and fills one static table through Resolve(). The
 * table is published only when every export resolved, by a release store that pairs with the
 * acquire loads, so a caller that sees the pointer also sees the filled table.
 */
#include "host/engine_binding.h"

#include <atomic>
#include <mutex>

#include "host/module_loader.h"

namespace qx::host {
namespace {

// A hand-rolled once: unlike std::call_once it can be reset for tests.
std::mutex g_bind_mutex;
std::atomic<bool> g_attempted{false};
std::atomic<const EngineFunctions*> g_engine{nullptr};
std::string g_library_name = kEngineLibraryName;
EngineFunctions g_functions;

// Resolves every export; false when any is missing.
bool Resolve(void* library, EngineFunctions* functions) {
  bool complete = true;
#define QX_RESOLVE(result, engine_name, host_name, params, args, failure)                      \
  functions->engine_name = reinterpret_cast<result(QX_CDECL*) params>(FindExport(library, #engine_name)); \
  complete = complete && functions->engine_name != nullptr;
  QX_ENGINE_FUNCTIONS(QX_RESOLVE)
#undef QX_RESOLVE
  return complete;
}

void Bind() {
  void* library = LoadLibraryBesideHost(g_library_name);
  if (library != nullptr && Resolve(library, &g_functions)) g_engine.store(&g_functions, std::memory_order_release);
}

}  // namespace

const EngineFunctions* Engine() {
  if (!g_attempted.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(g_bind_mutex);
    // Rechecked under the lock: a thread that waited here finds the binding done and skips Bind().
    if (!g_attempted.load(std::memory_order_relaxed)) {
      Bind();
      // Set even when Bind() failed, so a failed binding is never retried.
      g_attempted.store(true, std::memory_order_release);
    }
  }
  return g_engine.load(std::memory_order_acquire);
}

void RebindForTesting(const std::string& file_name) {
  std::lock_guard<std::mutex> lock(g_bind_mutex);
  g_library_name = file_name;
  g_engine.store(nullptr);
  g_functions = EngineFunctions();
  g_attempted.store(false);
}

}  // namespace qx::host
