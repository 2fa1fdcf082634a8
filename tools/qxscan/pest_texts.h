// The pest-information texts of a QXINFO.DAT that qxscan reads itself: the
// engine searches that file only in the suite's own folders, so with --db the
// scanner takes the texts from the folder it was given.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "tools/qxscan/report.h"

namespace qx::qxscan {

// Reads the file; on success fills texts with the first entry of each pest
// id and returns 0, else the data-file result code (2 cannot open, 3 corrupt,
// 4 not compatible, 5 out of memory, 6 wrong magic).
int32_t LoadPestTexts(const std::string& path, std::map<int32_t, PestTexts>* texts);

}  // namespace qx::qxscan
