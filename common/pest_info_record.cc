#include "common/pest_info_record.h"
