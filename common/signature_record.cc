#include "common/signature_record.h"
