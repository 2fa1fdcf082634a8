#include "common/port/registry.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "common/port/file_system.h"
#include "common/port/scratch_folder.h"
#include "common/port/system.h"

namespace qx::port {
namespace {

// A key of its own, so these tests never touch the suite's settings. Under
// wine this is the real registry of the build's prefix; natively the store
// is redirected to a scratch file.
const std::string kTestKey = "SOFTWARE\\Hollenby\\QuellixPortTest";

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef _WIN32
    saved_ = EnvironmentValue("QX_REGISTRY_FILE");
    store_ = folder_.Child("config") + "/quellix/registry";  // folders created on first write
    ASSERT_TRUE(SetEnvironmentValue("QX_REGISTRY_FILE", store_));
#endif
    for (const char* name : {"Text", "Blob", "Other", "Short"}) DeleteMachineValue(kTestKey, name);
  }
  void TearDown() override {
    for (const char* name : {"Text", "Blob", "Other", "Short"}) DeleteMachineValue(kTestKey, name);
#ifndef _WIN32
    SetEnvironmentValue("QX_REGISTRY_FILE", saved_);
#endif
  }

  ScratchFolder folder_{"registry"};
  std::string store_;
  std::string saved_;
};

TEST_F(RegistryTest, StringsRoundTripWithAwkwardCharacters) {
  const std::string texts[] = {"", "C:\\Program Files\\Quellix\\", "a=b;[c]#%41\tend", "caf\xE9"};
  for (const std::string& text : texts) {
    ASSERT_TRUE(WriteMachineString(kTestKey, "Text", text)) << text;
    std::string back = "x";
    ASSERT_TRUE(ReadMachineString(kTestKey, "Text", 260, false, &back)) << text;
    EXPECT_EQ(back, text);
  }
}

TEST_F(RegistryTest, BinaryRoundTrip) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 518; ++i) bytes.push_back(static_cast<uint8_t>(i * 37));
  ASSERT_TRUE(WriteMachineBinary(kTestKey, "Blob", bytes));
  std::vector<uint8_t> back;
  ASSERT_TRUE(ReadMachineBinary(kTestKey, "Blob", &back));
  EXPECT_EQ(back, bytes);
  ASSERT_TRUE(WriteMachineBinary(kTestKey, "Blob", {}));
  ASSERT_TRUE(ReadMachineBinary(kTestKey, "Blob", &back));
  EXPECT_TRUE(back.empty());
}

TEST_F(RegistryTest, StringMustFitWithItsTerminatingZero) {
  ASSERT_TRUE(WriteMachineString(kTestKey, "Short", "abc"));
  std::string out = "unchanged";
  EXPECT_FALSE(ReadMachineString(kTestKey, "Short", 3, false, &out));
  EXPECT_EQ(out, "unchanged");
  ASSERT_TRUE(ReadMachineString(kTestKey, "Short", 4, false, &out));
  EXPECT_EQ(out, "abc");
}

TEST_F(RegistryTest, MissingValuesWrongTypesAndCase) {
  std::string text;
  std::vector<uint8_t> bytes;
  EXPECT_FALSE(ReadMachineString(kTestKey, "Text", 260, false, &text));
  EXPECT_FALSE(ReadMachineString(kTestKey, "Text", 260, true, &text));
  EXPECT_FALSE(ReadMachineString("SOFTWARE\\Hollenby\\NoSuchKeyEver", "Text", 260, false, &text));
  EXPECT_FALSE(ReadMachineBinary("SOFTWARE\\Hollenby\\NoSuchKeyEver", "Blob", &bytes));

  ASSERT_TRUE(WriteMachineString(kTestKey, "Text", "t"));
  ASSERT_TRUE(WriteMachineBinary(kTestKey, "Blob", {1, 2}));
  EXPECT_FALSE(ReadMachineBinary(kTestKey, "Text", &bytes));
  EXPECT_FALSE(ReadMachineString(kTestKey, "Blob", 260, false, &text));
  ASSERT_TRUE(ReadMachineString(kTestKey, "TEXT", 260, false, &text));
  EXPECT_EQ(text, "t");

  EXPECT_TRUE(DeleteMachineValue(kTestKey, "text"));
  EXPECT_FALSE(DeleteMachineValue(kTestKey, "Text"));
  EXPECT_FALSE(ReadMachineString(kTestKey, "Text", 260, false, &text));
  EXPECT_FALSE(DeleteMachineValue("SOFTWARE\\Hollenby\\NoSuchKeyEver", "Text"));
}

TEST_F(RegistryTest, ConcurrentWritersLoseNothing) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 10;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kPerThread; ++i) {
        WriteMachineString(kTestKey, "V" + std::to_string(t) + "_" + std::to_string(i), std::to_string(t * i));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kPerThread; ++i) {
      const std::string name = "V" + std::to_string(t) + "_" + std::to_string(i);
      std::string value;
      EXPECT_TRUE(ReadMachineString(kTestKey, name, 16, false, &value)) << name;
      EXPECT_EQ(value, std::to_string(t * i));
      DeleteMachineValue(kTestKey, name);
    }
  }
}

#ifndef _WIN32
TEST_F(RegistryTest, NativeStoreIsTheDocumentedTextFile) {
  std::string text;
  // Reading with create_key creates the key (and the file and its folders).
  EXPECT_FALSE(ReadMachineString(kTestKey, "Text", 260, true, &text));
  EXPECT_NE(ScratchFolder::ReadFile(store_).find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Hollenby\\QuellixPortTest]\n"),
            std::string::npos);

  ASSERT_TRUE(WriteMachineString(kTestKey, "Text", "C:\\Q\\"));
  ASSERT_TRUE(WriteMachineBinary(kTestKey, "Blob", {0xAB, 0x01}));
  const std::string file = ScratchFolder::ReadFile(store_);
  EXPECT_NE(file.find("\nText=sz:C:\\Q\\\nBlob=hex:ab01\n"), std::string::npos) << file;

  // No temporary file is left beside the store.
  PathAttributes attributes;
  EXPECT_FALSE(GetPathAttributes(store_ + ".tmp." + std::to_string(CurrentProcessId()), &attributes));

  // A hand-edited store is read as written.
  folder_.WriteFile("config/quellix/registry",
                    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Hollenby\\QuellixPortTest]\r\nText=sz:edited%25\r\n");
  ASSERT_TRUE(ReadMachineString(kTestKey, "Text", 260, false, &text));
  EXPECT_EQ(text, "edited%");
}

TEST_F(RegistryTest, NativeStoreFallsBackToTheConfigFolder) {
  const std::string saved_config = EnvironmentValue("XDG_CONFIG_HOME");
  ASSERT_TRUE(SetEnvironmentValue("QX_REGISTRY_FILE", ""));
  ASSERT_TRUE(SetEnvironmentValue("XDG_CONFIG_HOME", folder_.Child("xdg")));
  const bool written = WriteMachineString(kTestKey, "Text", "via xdg");
  SetEnvironmentValue("XDG_CONFIG_HOME", saved_config);
  SetEnvironmentValue("QX_REGISTRY_FILE", store_);
  ASSERT_TRUE(written);
  EXPECT_NE(ScratchFolder::ReadFile(folder_.Child("xdg") + "/quellix/registry").find("Text=sz:via xdg"),
            std::string::npos);
}
#endif

}  // namespace
}  // namespace qx::port
