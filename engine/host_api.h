// What the engine takes from its scan host: the host's allocator, which every
// record and text the engine returns comes from, and the buffer scan of
// archive entries (host/qxserver.h). Resolved at link time against the host
// library; the engine's unit tests link a stand-in that counts blocks
// (testing/fake_host.h).
#pragma once

#include "host/qxserver.h"
