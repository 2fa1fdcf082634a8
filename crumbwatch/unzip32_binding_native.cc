/*
 * Binds the five entry points to the functions linked into this program, so binding always
 * succeeds.
 */
#include "crumbwatch/unzip32_binding.h"

bool BindUnzip32(Unzip32Entries* entries) {
  entries->init = &Wiz_Init;
  entries->set_options = &Wiz_SetOpts;
  entries->unzip_to_memory = &Wiz_UnzipToMemory;
  entries->single_entry_unzip = &Wiz_SingleEntryUnzip;
  entries->free_buffer = &UzpFreeMemBuffer;
  return true;
}
