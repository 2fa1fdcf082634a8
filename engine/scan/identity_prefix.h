// The identifying prefix of a file: how many leading bytes identify it and
// how they are read. Shared by the identification and the folder walk, which
// reads the prefix itself when it opens a file for its "PK" test. The
// definitions live in common/, where the memory scanner takes the same
// checksums.
#pragma once

#include "common/base/file_identity.h"

namespace qx::engine {

using qx::IdentifiableSize;
using qx::kIdentityPrefix;
using qx::PrefixLength;
using qx::ReadPrefix;

}  // namespace qx::engine
