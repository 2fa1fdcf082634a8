/*
 * Maps an engine start-up result to the user's error text through one switch. Codes without their
 * own case fall to the generic DAT-files message.
 */
#include "memcheck/startup_messages.h"

namespace qx::memcheck {

const char* EngineInitializationMessage(int32_t result) {
  switch (result) {
    case 0: return nullptr;
    case kEngineMissingResult: return kEngineMissingText;
    case 2: return "Error: qxfile.dat cannot be found.";
    case 3:
    case 6: return "Error: qxfile.dat is corrupt.";
    case 4: return "Error: qxfile.dat is not compatible. Please update this application and qxfile.dat.";
    default: return "Error loading DAT files.";
  }
}

}  // namespace qx::memcheck
