#include "engine/engine_instance.h"

namespace qx::engine {

Engine& TheEngine() {
  // A function-local static: built inside the load hook, so the library's
  // load order is the hook's; destroyed with the library's other statics.
  static Engine engine;
  return engine;
}

}  // namespace qx::engine
