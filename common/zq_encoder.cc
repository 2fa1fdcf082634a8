#include "common/zq_encoder.h"
