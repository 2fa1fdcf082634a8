// How qxmemctl prints a detection fetched from the notification pipe: one
// line of text, or one JSON object on a line.
#pragma once

#include <cstdint>
#include <string>

#include "memcheck/pest_notification.h"

namespace qx::memctl {

// A FILETIME as "YYYY-MM-DD hh:mm:ss UTC" (json: "YYYY-MM-DDThh:mm:ssZ");
// "unknown" (json: empty) for 0.
std::string FormatFileTime(uint64_t filetime, bool json);

// "TIME NAME: PATH (acted: yes|no, delete: yes|no, checksum: 0x........|none)".
std::string FormatDetectionText(const memcheck::DecodedNotification& record);

// {"pending":true,"time":..,"filetime":..,"pest":..,"path":..,"acted":..,
// "delete":..,"file_checksum":"0x........"|null}. The texts must be UTF-8;
// other bytes are escaped as their Latin-1 reading.
std::string FormatDetectionJson(const memcheck::DecodedNotification& record);

// The line printed when nothing is queued.
std::string FormatNothingPending(bool json);

}  // namespace qx::memctl
