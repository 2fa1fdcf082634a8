// The pest-information dialog (resource 108): the engine's description of a
// pest, formatted in a rich edit box. Needs riched20.dll loaded (the
// program loads it at start).
#pragma once

#include <windows.h>

namespace qx::memcheck {

// Shows the dialog modally, owned by `owner`, for the pest called
// pest_name, and returns when it is closed. A pest the engine does not
// know gets the message "Error retrieving pest information." and the
// dialog closes by itself.
void ShowPestInfoDialog(HINSTANCE instance, HWND owner, const char* pest_name);

}  // namespace qx::memcheck
