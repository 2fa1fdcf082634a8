#include "common/byte_io.h"
