// Facts about the standard streams of the calling program.
#pragma once

namespace qx::port {

enum class StandardStream { kOutput, kError };

// True when the stream is an interactive terminal (a console window on
// Windows), false for pipes and files.
bool IsTerminal(StandardStream stream);

}  // namespace qx::port
