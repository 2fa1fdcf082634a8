// The unpacking library's entry points as the cookie cleaner binds them: on
// Windows the DLL "unzip32.dll" loaded by name and its exports resolved by
// name; natively the functions linked in (for tests and qxcookies).
#pragma once

#include "crumbwatch/unzip32_api.h"

struct Unzip32Entries {
  decltype(&Wiz_Init) init = nullptr;
  decltype(&Wiz_SetOpts) set_options = nullptr;
  decltype(&Wiz_UnzipToMemory) unzip_to_memory = nullptr;
  decltype(&Wiz_SingleEntryUnzip) single_entry_unzip = nullptr;
  decltype(&UzpFreeMemBuffer) free_buffer = nullptr;
};

// True when all five entry points were found.
bool BindUnzip32(Unzip32Entries* entries);
