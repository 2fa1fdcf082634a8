// Compiles every header that declares a record crossing a boundary (exports,
// files, registry, pipes), so that their static_asserts are proven in every
// build; the i686 build proves the real 32-bit layouts.
#include "common/engine_api.h"
#include "memcheck/pest_alert.h"
#include "memcheck/pest_notification.h"
#include "memcheck/process_table.h"

static_assert(sizeof(PEST_MATCH) == 272, "PEST_MATCH");
#if defined(__i386__)
static_assert(sizeof(void*) == 4, "the 32-bit build has 32-bit pointers");
static_assert(sizeof(PEST_INFORMATION) == 32, "PEST_INFORMATION");
static_assert(sizeof(DETAILED_PEST_INFORMATION) == 24, "DETAILED_PEST_INFORMATION");
#endif
