// The unpacking library's entry points for its tests: natively the functions
// linked in, on Windows the DLL "unzip32.dll" loaded by name and its exports
// resolved by name, as the cookie cleaner does.
#pragma once

#include "standins/unzip32/unzip32_api.h"

struct Unzip32Entries {
  decltype(&Wiz_Init) init = nullptr;
  decltype(&Wiz_SetOpts) set_options = nullptr;
  decltype(&Wiz_UnzipToMemory) unzip_to_memory = nullptr;
  decltype(&Wiz_SingleEntryUnzip) single_entry_unzip = nullptr;
  decltype(&UzpFreeMemBuffer) free_buffer = nullptr;
};

// True when all five entry points were found.
bool BindUnzip32(Unzip32Entries* entries);
