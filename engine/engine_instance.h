// The one engine of a loaded library, behind its exported functions.
#pragma once

#include "engine/engine.h"

namespace qx::engine {

// Built on first use (by the library's load hook, before any export can be
// called) and destroyed when the library is unloaded.
Engine& TheEngine();

}  // namespace qx::engine
