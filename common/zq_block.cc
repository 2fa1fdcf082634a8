#include "common/zq_block.h"
