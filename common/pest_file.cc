#include "common/pest_file.h"
