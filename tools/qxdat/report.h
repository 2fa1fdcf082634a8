// Renders an inspected data file for people (text) or programs (JSON).
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "tools/qxdat/inspect.h"

namespace qx::dat {

// A FILETIME (100-ns ticks since 1601-01-01 UTC) as ISO 8601 with all seven
// fractional digits: 126766944000000000 -> "2002-09-17T00:00:00.0000000Z".
std::string FormatFiletime(uint64_t ticks);

// "0x%08X".
std::string Hex32(uint32_t value);

void WriteTextReport(const FileReport& report, const std::string& path, std::ostream& out);
void WriteJsonReport(const FileReport& report, const std::string& path, std::ostream& out);

}  // namespace qx::dat
