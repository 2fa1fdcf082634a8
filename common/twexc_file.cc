#include "common/twexc_file.h"
