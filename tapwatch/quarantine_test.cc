#include "tapwatch/quarantine.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace qx::tapwatch {
namespace {

// Two monitors named alike from different folders: the second copy must not
// replace the first, or the first file is lost once its original is deleted
// at the next boot.
TEST(QuarantineTargetTest, TakenNamesGetANumber) {
  std::map<std::string, TargetState> disk;
  auto state = [&](const std::string& path) {
    auto it = disk.find(path);
    return it == disk.end() ? TargetState::kFree : it->second;
  };
  EXPECT_EQ(QuarantineTarget("Q", "hook.dll", state), "Q\\hook.dll");
  disk["Q\\hook.dll"] = TargetState::kSameBytes;
  EXPECT_EQ(QuarantineTarget("Q", "hook.dll", state), "Q\\hook.dll") << "the same file again is replaced";
  disk["Q\\hook.dll"] = TargetState::kOther;
  EXPECT_EQ(QuarantineTarget("Q", "hook.dll", state), "Q\\hook (2).dll");
  disk["Q\\hook (2).dll"] = TargetState::kOther;
  disk["Q\\hook (3).dll"] = TargetState::kSameBytes;
  EXPECT_EQ(QuarantineTarget("Q", "hook.dll", state), "Q\\hook (3).dll");

  disk["Q\\noext"] = TargetState::kOther;
  EXPECT_EQ(QuarantineTarget("Q", "noext", state), "Q\\noext (2)");
  disk["Q\\.hidden"] = TargetState::kOther;
  EXPECT_EQ(QuarantineTarget("Q", ".hidden", state), "Q\\.hidden (2)");
  disk["Q\\a.b.dll"] = TargetState::kOther;
  EXPECT_EQ(QuarantineTarget("Q", "a.b.dll", state), "Q\\a.b (2).dll");

  int asked = 0;
  auto full = [&](const std::string&) {
    ++asked;
    return TargetState::kOther;
  };
  EXPECT_EQ(QuarantineTarget("Q", "x.dll", full), "");
  EXPECT_EQ(asked, kMaxQuarantineNames);
}

}  // namespace
}  // namespace qx::tapwatch
