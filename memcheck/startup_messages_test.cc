/*
 * Checks each engine result against its exact message: zero gives null, the named codes their own
 * texts, and unlisted codes such as 5, 9 and -1 the generic one.
 */
#include "memcheck/startup_messages.h"

#include <gtest/gtest.h>

#include <string>

namespace qx::memcheck {
namespace {

TEST(StartupMessagesTest, EachEngineResultHasItsMessage) {
  EXPECT_EQ(EngineInitializationMessage(0), nullptr);
  const struct {
    int32_t result;
    const char* text;
  } cases[] = {
      {2, "Error: qxfile.dat cannot be found."},
      {3, "Error: qxfile.dat is corrupt."},
      {6, "Error: qxfile.dat is corrupt."},
      {4, "Error: qxfile.dat is not compatible. Please update this application and qxfile.dat."},
      {5, "Error loading DAT files."},
      {9, "Error loading DAT files."},
      {-1, "Error loading DAT files."},
      // The engine library missing is not a missing data file.
      {20, "Error: qxengine.dll cannot be found or loaded. Please reinstall Quellix Memory Scanner."},
  };
  for (const auto& c : cases) {
    // This asserts non-null first, since building a std::string from a null pointer would be
    // undefined.
    ASSERT_NE(EngineInitializationMessage(c.result), nullptr) << c.result;
    EXPECT_EQ(std::string(EngineInitializationMessage(c.result)), c.text) << c.result;
  }
}

}  // namespace
}  // namespace qx::memcheck
