// What the memory scanner tells the user when the engine could not be
// initialised at start (caption "Quellix Memory Scanner", error icon).
#pragma once

#include <cstdint>

namespace qx::memcheck {

constexpr char kTrayThreadFailedText[] = "Error creating systray window.";

// The scan host's result when the engine library itself (qxengine.dll)
// could not be loaded (QX_RESULT_NO_ENGINE), and what the user is told then:
// the data files may well be there.
constexpr int32_t kEngineMissingResult = 20;
constexpr char kEngineMissingText[] =
    "Error: qxengine.dll cannot be found or loaded. Please reinstall Quellix Memory Scanner.";

// The message for a result of the host's qxServerInitializeMC: null for 0
// (nothing to say), a text for every other code.
const char* EngineInitializationMessage(int32_t result);

}  // namespace qx::memcheck
