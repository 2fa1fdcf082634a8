#include "common/crc32.h"
