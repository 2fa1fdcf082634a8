// What the memory scanner tells the user when the engine could not be
// initialised at start (caption "Quellix Memory Scanner", error icon).
#pragma once

#include <cstdint>

namespace qx::memcheck {

constexpr char kTrayThreadFailedText[] = "Error creating systray window.";

// The message for a result of the host's qxServerInitializeMC: null for 0
// (nothing to say), a text for every other code.
const char* EngineInitializationMessage(int32_t result);

}  // namespace qx::memcheck
