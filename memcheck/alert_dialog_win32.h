// The alert dialog (resource 101, "A pest has been found in memory!"): shows
// the process, its file, the file checksum and the pest's name of a
// detection and asks what to do.
#pragma once

#include <windows.h>

#include <cstdint>

#include "memcheck/pest_alert.h"

namespace qx::memcheck {

// Shows the dialog modally without owner and returns the answer: kAlertYes
// (1), kAlertYesAndDelete (2, "&Yes" with the box checked), kAlertNo (0,
// "&No", Escape or the close command) or kAlertIgnoreForever (3); -1 when the
// dialog could not be shown. "&No" with the box checked is refused with a
// message and the dialog stays open. Runs on the calling thread.
int32_t ShowAlertDialog(HINSTANCE instance, const PestAlert& alert);

}  // namespace qx::memcheck
