/*
 * Tests the settings port against the platform's real store: the registry under Windows or wine,
 * and natively a scratch text file named by QX_REGISTRY_FILE. RegistryTest redirects the store and
 * clears a fixed set of value names before and after each test. RegistryRootsTest also lists and
 * deletes every value under each root's test key, so each test starts from empty keys. The tests
 * cover round trips, length limits that count the terminating zero, case-insensitive names,
 * concurrent writers, and the separation of roots and views. Natively they also cover the file's
 * format, the reader's kept copy and the fallback to XDG_CONFIG_HOME.
 */
#include "common/port/registry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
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
    // Kept so TearDown can put back whatever store the test run was started with.
    saved_ = EnvironmentValue("QX_REGISTRY_FILE");
    store_ = folder_.Child("config") + "/quellix/registry";  // folders created on first write
    ASSERT_TRUE(SetEnvironmentValue("QX_REGISTRY_FILE", store_));
#endif
    // Only these four names are cleared; tests that write other names delete their own values.
    for (const char* name : {"Text", "Blob", "Other", "Short"}) DeleteMachineValue(kTestKey, name);
  }
  void TearDown() override {
    // Cleared again so a test that stops at a failed assertion leaves nothing for the next one.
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
  // The empty text, backslashes, characters such as = ; [ ] # that look like syntax in a text
  // store, a literal %41 that must not be decoded as an escape, a tab, and multi-byte UTF-8.
  const std::string texts[] = {"", "C:\\Program Files\\Quellix\\", "a=b;[c]#%41\tend",
                                "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC"};  // UTF-8: café 日本
  for (const std::string& text : texts) {
    ASSERT_TRUE(WriteMachineString(kTestKey, "Text", text)) << text;
    // Starting non-empty lets the empty text prove that the read really replaced it.
    std::string back = "x";
    ASSERT_TRUE(ReadMachineString(kTestKey, "Text", 260, false, &back)) << text;
    EXPECT_EQ(back, text);
  }
}

TEST_F(RegistryTest, BinaryRoundTrip) {
  std::vector<uint8_t> bytes;
  // Because 37 is odd, i * 37 taken modulo 256 visits every byte value once per 256 steps, so 518
  // bytes hold each value at least twice (e.g. i = 7 gives 259, stored as 3).
  for (int i = 0; i < 518; ++i) bytes.push_back(static_cast<uint8_t>(i * 37));
  ASSERT_TRUE(WriteMachineBinary(kTestKey, "Blob", bytes));
  std::vector<uint8_t> back;
  ASSERT_TRUE(ReadMachineBinary(kTestKey, "Blob", &back));
  EXPECT_EQ(back, bytes);
  // An empty binary value still exists and must read back as present and empty.
  ASSERT_TRUE(WriteMachineBinary(kTestKey, "Blob", {}));
  ASSERT_TRUE(ReadMachineBinary(kTestKey, "Blob", &back));
  EXPECT_TRUE(back.empty());
}

TEST_F(RegistryTest, StringMustFitWithItsTerminatingZero) {
  ASSERT_TRUE(WriteMachineString(kTestKey, "Short", "abc"));
  std::string out = "unchanged";
  // "abc" needs 3 + 1 = 4 bytes with its zero, so a limit of 3 fails and the output is left alone.
  EXPECT_FALSE(ReadMachineString(kTestKey, "Short", 3, false, &out));
  EXPECT_EQ(out, "unchanged");
  ASSERT_TRUE(ReadMachineString(kTestKey, "Short", 4, false, &out));
  EXPECT_EQ(out, "abc");
}

TEST_F(RegistryTest, MissingValuesWrongTypesAndCase) {
  std::string text;
  std::vector<uint8_t> bytes;
  EXPECT_FALSE(ReadMachineString(kTestKey, "Text", 260, false, &text));
  // create_key may create the key, but the value is still missing, so the read fails.
  EXPECT_FALSE(ReadMachineString(kTestKey, "Text", 260, true, &text));
  EXPECT_FALSE(ReadMachineString("SOFTWARE\\Hollenby\\NoSuchKeyEver", "Text", 260, false, &text));
  EXPECT_FALSE(ReadMachineBinary("SOFTWARE\\Hollenby\\NoSuchKeyEver", "Blob", &bytes));

  ASSERT_TRUE(WriteMachineString(kTestKey, "Text", "t"));
  ASSERT_TRUE(WriteMachineBinary(kTestKey, "Blob", {1, 2}));
  // Each reader accepts only its own type, even though both values exist.
  EXPECT_FALSE(ReadMachineBinary(kTestKey, "Text", &bytes));
  EXPECT_FALSE(ReadMachineString(kTestKey, "Blob", 260, false, &text));
  // Value names ignore ASCII case.
  ASSERT_TRUE(ReadMachineString(kTestKey, "TEXT", 260, false, &text));
  EXPECT_EQ(text, "t");

  EXPECT_TRUE(DeleteMachineValue(kTestKey, "text"));
  // The first delete, spelled in lower case, already removed the value, so this one finds nothing.
  EXPECT_FALSE(DeleteMachineValue(kTestKey, "Text"));
  EXPECT_FALSE(ReadMachineString(kTestKey, "Text", 260, false, &text));
  EXPECT_FALSE(DeleteMachineValue("SOFTWARE\\Hollenby\\NoSuchKeyEver", "Text"));
}

// Every write rewrites the whole store, so unserialised writers would drop each other's new names.
// Each thread writes 10 distinct names, 40 in all.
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
      // The largest value, 3 * 9 = 27, has two characters, well within 16 bytes with its zero.
      EXPECT_TRUE(ReadMachineString(kTestKey, name, 16, false, &value)) << name;
      EXPECT_EQ(value, std::to_string(t * i));
      // The fixture clears only its four names, so each of these is removed here.
      DeleteMachineValue(kTestKey, name);
    }
  }
}

// The functions that take a root, on keys of their own under each root.
const std::string kRootsKey = "Software\\Hollenby\\QuellixPortTest\\Roots";
const RegistryRoot kRoots[] = {RegistryRoot::kCurrentUser, RegistryRoot::kLocalMachine, RegistryRoot::kClassesRoot};
const std::string kClassesKey = "QuellixPortTestClass\\shell\\open\\command";

std::string RootsKey(RegistryRoot root) { return root == RegistryRoot::kClassesRoot ? kClassesKey : kRootsKey; }

// HKEY_LOCAL_MACHINE is used in the view where the Machine functions keep
// the suite's key, so that both kinds of function meet in one key.
RegistryView ViewOf(RegistryRoot root) {
  // Natively the view is ignored; on 64-bit Windows this puts the root tests' HKEY_LOCAL_MACHINE
  // key where WriteMachineBinary writes.
  return root == RegistryRoot::kLocalMachine ? RegistryView::k32Bit : RegistryView::kDefault;
}

std::vector<std::string> ValueNames(RegistryRoot root, const std::string& key) {
  std::vector<std::string> names;
  // At most 100 values and 64 bytes of data; names are collected even for entries that are too
  // long to read.
  VisitRegistryValues(
      root, key, 100, 64,
      [&](const RegistryEntry& entry) {
        names.push_back(entry.name);
        return true;
      },
      ViewOf(root));
  return names;
}

class RegistryRootsTest : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    // Runs after the base SetUp so that, natively, the scratch store is already in use.
    Clear();
  }
  void TearDown() override {
    Clear();
    RegistryTest::TearDown();
  }
  static void Clear() {
    for (RegistryRoot root : kRoots) {
      for (const std::string& name : ValueNames(root, RootsKey(root))) {
        DeleteRegistryValue(root, RootsKey(root), name, ViewOf(root));
      }
    }
  }
};

TEST_F(RegistryRootsTest, RootsAreSeparateAndValuesListedInOrderWithTypes) {
  for (RegistryRoot root : kRoots) {
    const std::string key = RootsKey(root);
    const RegistryView view = ViewOf(root);
    // Each root's "first" value holds that root's own name, which shows which root a write
    // reached.
    ASSERT_TRUE(WriteRegistryString(root, key, "first", RegistryRootName(root), RegistryType::kString, true, view));
    // The empty name is the key's default value.
    ASSERT_TRUE(WriteRegistryString(root, key, "", "default", RegistryType::kString, true, view));
    ASSERT_TRUE(WriteRegistryString(root, key, "expand", "%TEMP%\\x", RegistryType::kExpandString, true, view));
  }
  // kRootsKey differs from kTestKey only in case, but it names the Roots subkey; this binary value
  // exists only under HKEY_LOCAL_MACHINE.
  ASSERT_TRUE(WriteMachineBinary(kRootsKey, "bytes", {1, 0, 2}));
  // 65 bytes is one more than the 64-byte data limit of the listings below.
  ASSERT_TRUE(WriteRegistryString(RegistryRoot::kCurrentUser, kRootsKey, "long", std::string(65, 'L'),
                                  RegistryType::kString, true));
  // Written after the long value to show that the listing continues past an incomplete entry.
  ASSERT_TRUE(WriteRegistryString(RegistryRoot::kCurrentUser, kRootsKey, "after", "x", RegistryType::kString, true));

  // The registry lists values in an order of its own (wine sorts them):
  // look them up by name.
  const auto listed = [](RegistryRoot root) {
    std::map<std::string, RegistryEntry> entries;
    EXPECT_TRUE(VisitRegistryValues(
        root, kRootsKey, 100, 64,
        [&](const RegistryEntry& entry) {
          entries[entry.name] = entry;
          return true;
        },
        ViewOf(root)));
    return entries;
  };
  auto user = listed(RegistryRoot::kCurrentUser);
  // first, the default, expand, long and after.
  ASSERT_EQ(user.size(), 5u);
  EXPECT_EQ(user["first"].data, "HKEY_CURRENT_USER");
  EXPECT_EQ(user["first"].type, RegistryType::kString);
  EXPECT_EQ(user[""].data, "default");
  EXPECT_EQ(user["expand"].type, RegistryType::kExpandString);
  EXPECT_EQ(user["expand"].data, "%TEMP%\\x");  // not expanded
  EXPECT_FALSE(user["long"].complete);           // too long: named, not read, and the listing goes on
  EXPECT_TRUE(user["long"].data.empty());
  EXPECT_TRUE(user["after"].complete);
  EXPECT_EQ(user["after"].data, "x");

  auto machine = listed(RegistryRoot::kLocalMachine);
  // first, the default, expand and the binary bytes; the user-only values do not appear here.
  ASSERT_EQ(machine.size(), 4u);
  EXPECT_EQ(machine["first"].data, "HKEY_LOCAL_MACHINE");
  EXPECT_EQ(machine["bytes"].type, RegistryType::kBinary);
  // The explicit length keeps the embedded zero byte, which the raw binary data must include.
  EXPECT_EQ(machine["bytes"].data, std::string("\x01\x00\x02", 3));

  // The visitor stops the listing; so does the value limit.
  EXPECT_EQ(ValueNames(RegistryRoot::kClassesRoot, kClassesKey).size(), 3u);
  int visited = 0;
  // The visitor returns true on the first call (1 < 2) and false on the second, so the listing
  // stops after two entries.
  VisitRegistryValues(RegistryRoot::kCurrentUser, kRootsKey, 100, 64, [&](const RegistryEntry&) { return ++visited < 2; });
  EXPECT_EQ(visited, 2);
  visited = 0;
  // The visitor never stops the listing, so only the limit of 3 ends it.
  VisitRegistryValues(RegistryRoot::kCurrentUser, kRootsKey, 3, 64, [&](const RegistryEntry&) { return ++visited > 0; });
  EXPECT_EQ(visited, 3);
  // A key that cannot be opened reports false, not an empty listing.
  EXPECT_FALSE(VisitRegistryValues(RegistryRoot::kCurrentUser, kRootsKey + "\\NoSuchKeyEver", 100, 64,
                                   [](const RegistryEntry&) { return true; }));
}

TEST_F(RegistryRootsTest, ReadWriteAndDeleteByRoot) {
  const RegistryRoot user = RegistryRoot::kCurrentUser;
  std::string text = "unchanged";
  RegistryType type = RegistryType::kOther;
  EXPECT_EQ(ReadRegistryString(user, kRootsKey + "\\NoSuchKeyEver", "", 260, &text), RegistryRead::kNoKey);
  // Without create_key a missing key makes the write fail, and the next read shows it created
  // nothing.
  EXPECT_FALSE(WriteRegistryString(user, kRootsKey + "\\NoSuchKeyEver", "", "x", RegistryType::kString, false));
  EXPECT_EQ(ReadRegistryString(user, kRootsKey + "\\NoSuchKeyEver", "", 260, &text), RegistryRead::kNoKey);

  ASSERT_TRUE(WriteRegistryString(user, kRootsKey, "Run", "\"C:\\x.exe\" /a", RegistryType::kString, true));
  // create_key is false here but succeeds, because the previous write created the key.
  ASSERT_TRUE(WriteRegistryString(user, kRootsKey, "", "dflt", RegistryType::kExpandString, false));
  // Only string types can be written this way.
  EXPECT_FALSE(WriteRegistryString(user, kRootsKey, "bad", "x", RegistryType::kBinary, false));
  EXPECT_EQ(ReadRegistryString(user, kRootsKey, "missing", 260, &text), RegistryRead::kNoValue);
  EXPECT_EQ(ReadRegistryString(user, kRootsKey, "run", 13, &text), RegistryRead::kNoValue);  // 13 + zero
  // A kNoValue result leaves the output untouched.
  EXPECT_EQ(text, "unchanged");
  // 13 characters plus the zero fit exactly in 14; the type is reported only on kOk.
  ASSERT_EQ(ReadRegistryString(user, kRootsKey, "RUN", 14, &text, &type), RegistryRead::kOk);
  EXPECT_EQ(text, "\"C:\\x.exe\" /a");
  EXPECT_EQ(type, RegistryType::kString);
  ASSERT_EQ(ReadRegistryString(user, kRootsKey, "", 260, &text, &type), RegistryRead::kOk);
  EXPECT_EQ(text, "dflt");
  EXPECT_EQ(type, RegistryType::kExpandString);
  const RegistryRoot machine = RegistryRoot::kLocalMachine;
  // Creating the machine key makes the next read return kNoValue rather than kNoKey, showing that
  // Run, written under the user root, is not seen here.
  ASSERT_TRUE(WriteRegistryString(machine, kRootsKey, "Other", "", RegistryType::kString, true, ViewOf(machine)));
  EXPECT_EQ(ReadRegistryString(machine, kRootsKey, "Run", 260, &text, nullptr, ViewOf(machine)),
            RegistryRead::kNoValue);

  // Run exists only under the user root, so deleting it under the machine root fails.
  EXPECT_FALSE(DeleteRegistryValue(machine, kRootsKey, "Run", ViewOf(machine)));
  EXPECT_TRUE(DeleteRegistryValue(user, kRootsKey, "run"));
  // The case-insensitive delete above removed the value, so deleting it again fails.
  EXPECT_FALSE(DeleteRegistryValue(user, kRootsKey, "Run"));
  EXPECT_EQ(ReadRegistryString(user, kRootsKey, "Run", 260, &text), RegistryRead::kNoValue);
  EXPECT_FALSE(DeleteRegistryValue(user, kRootsKey + "\\NoSuchKeyEver", "Run"));
}

// The suite's key lives in the 32-bit view wherever the system has two, so
// 64-bit and 32-bit programs (and a 32-bit installer) share one set of
// settings; each view is a key of its own there.
TEST_F(RegistryTest, SuiteSettingsLiveInThe32BitView) {
  // The Machine functions must land in the 32-bit view that an explicit k32Bit read reaches.
  ASSERT_TRUE(WriteMachineString(kTestKey, "Text", "settings"));
  std::string text;
  ASSERT_EQ(ReadRegistryString(RegistryRoot::kLocalMachine, kTestKey, "Text", 260, &text, nullptr,
                               RegistryView::k32Bit),
            RegistryRead::kOk);
  EXPECT_EQ(text, "settings");

  const std::vector<RegistryView> views = SystemRegistryViews();
#if defined(_WIN64)
  ASSERT_EQ(views, (std::vector<RegistryView>{RegistryView::k64Bit, RegistryView::k32Bit}));
  // The 64-bit view is a separate key and does not see the 32-bit value.
  EXPECT_NE(ReadRegistryString(RegistryRoot::kLocalMachine, kTestKey, "Text", 260, &text, nullptr,
                               RegistryView::k64Bit),
            RegistryRead::kOk);
  // Writing the 64-bit view must leave the Machine functions' 32-bit value unchanged.
  ASSERT_TRUE(WriteRegistryString(RegistryRoot::kLocalMachine, kTestKey, "Text", "64-bit view",
                                  RegistryType::kString, true, RegistryView::k64Bit));
  ASSERT_TRUE(ReadMachineString(kTestKey, "Text", 260, false, &text));
  EXPECT_EQ(text, "settings");
  // The fixture's cleanup reaches only the Machine functions' view, so this value is deleted here.
  EXPECT_TRUE(DeleteRegistryValue(RegistryRoot::kLocalMachine, kTestKey, "Text", RegistryView::k64Bit));
#elif !defined(_WIN32)
  // The native store has one view, so kDefault is its only entry.
  EXPECT_EQ(views, std::vector<RegistryView>{RegistryView::kDefault});
#endif
}

#ifndef _WIN32
TEST_F(RegistryTest, NativeStoreIsTheDocumentedTextFile) {
  std::string text;
  // Reading with create_key creates the key (and the file and its folders).
  EXPECT_FALSE(ReadMachineString(kTestKey, "Text", 260, true, &text));
  // Each key is a bracketed section header that holds the full path with its root.
  EXPECT_NE(ScratchFolder::ReadFile(store_).find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Hollenby\\QuellixPortTest]\n"),
            std::string::npos);

  ASSERT_TRUE(WriteMachineString(kTestKey, "Text", "C:\\Q\\"));
  ASSERT_TRUE(WriteMachineBinary(kTestKey, "Blob", {0xAB, 0x01}));
  const std::string file = ScratchFolder::ReadFile(store_);
  // Values follow their key in the order they were written; string backslashes are stored as they
  // are, and binary is lower-case hex.
  EXPECT_NE(file.find("\nText=sz:C:\\Q\\\nBlob=hex:ab01\n"), std::string::npos) << file;

  // No temporary file is left beside the store.
  PathAttributes attributes;
  // Save writes to path + ".tmp." + pid and renames it over the store, so after a successful write
  // no such file remains.
  EXPECT_FALSE(GetPathAttributes(store_ + ".tmp." + std::to_string(CurrentProcessId()), &attributes));

  // A hand-edited store is read as written.
  folder_.WriteFile("config/quellix/registry",
                    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Hollenby\\QuellixPortTest]\r\nText=sz:edited%25\r\n");
  ASSERT_TRUE(ReadMachineString(kTestKey, "Text", 260, false, &text));
  EXPECT_EQ(text, "edited%");
}

// Readers keep the last store they parsed while its file is unchanged. A
// store written more than the settling time ago is the case where a kept
// copy is used; every kind of change after it must still be seen, including
// ones that keep the file's size (and may reuse its inode).
TEST_F(RegistryTest, NativeStoreChangesAreSeenAfterTheStoreSettled) {
  ASSERT_TRUE(WriteMachineString(kTestKey, "Text", "first"));
  // 2.1 s is past the 2 s settling time, so the next read keeps its parsed copy.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  std::string text;
  ASSERT_TRUE(ReadMachineString(kTestKey, "Text", 260, false, &text));
  ASSERT_EQ(text, "first");
  ASSERT_TRUE(ReadMachineString(kTestKey, "Text", 260, false, &text));  // from the kept copy
  ASSERT_EQ(text, "first");

  const std::string header = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Hollenby\\QuellixPortTest]\n";
  struct Change {
    const char* what;
    std::function<void()> make;
    const char* expected;  // nullptr: no value
  };
  // Every replacement is five characters, like "first", so the file's size never changes; only its
  // times, or its inode, show the change.
  const std::vector<Change> changes = {
      {"our own write, same size", [] { ASSERT_TRUE(WriteMachineString(kTestKey, "Text", "secnd")); }, "secnd"},
      {"rewritten in place, same size",
       [&] {
         // Rewriting in place keeps the inode and size, so only the modification and change times
         // differ from the kept copy.
         std::FILE* f = std::fopen(store_.c_str(), "r+b");
         ASSERT_NE(f, nullptr);
         const std::string content = ScratchFolder::ReadFile(store_);
         const size_t at = content.find("secnd");
         ASSERT_NE(at, std::string::npos);
         std::fseek(f, static_cast<long>(at), SEEK_SET);
         std::fputs("third", f);
         std::fclose(f);
       },
       "third"},
      {"replaced by rename, same size",
       [&] {
         // Renaming a new file over the store gives it another inode, which the file system may
         // reuse.
         folder_.WriteFile("config/quellix/registry.new", header + "Text=sz:forth\n");
         ASSERT_EQ(std::rename((store_ + ".new").c_str(), store_.c_str()), 0);
       },
       "forth"},
      {"deleted", [&] { ASSERT_EQ(std::remove(store_.c_str()), 0); }, nullptr},
      {"made again", [&] { folder_.WriteFile("config/quellix/registry", header + "Text=sz:fifth\n"); }, "fifth"},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    change.make();
    // Cleared so a read that fails cannot pass on the previous value.
    text.clear();
    if (change.expected == nullptr) {
      EXPECT_FALSE(ReadMachineString(kTestKey, "Text", 260, false, &text));
    } else {
      ASSERT_TRUE(ReadMachineString(kTestKey, "Text", 260, false, &text));
      EXPECT_EQ(text, change.expected);
    }
  }
}

TEST_F(RegistryTest, NativeStoreFallsBackToTheConfigFolder) {
  const std::string saved_config = EnvironmentValue("XDG_CONFIG_HOME");
  // An empty QX_REGISTRY_FILE is treated as unset, so the store falls back to XDG_CONFIG_HOME.
  ASSERT_TRUE(SetEnvironmentValue("QX_REGISTRY_FILE", ""));
  ASSERT_TRUE(SetEnvironmentValue("XDG_CONFIG_HOME", folder_.Child("xdg")));
  // The result is kept and both variables are restored before asserting, because a failed ASSERT
  // would end the test with the environment still changed.
  const bool written = WriteMachineString(kTestKey, "Text", "via xdg");
  SetEnvironmentValue("XDG_CONFIG_HOME", saved_config);
  SetEnvironmentValue("QX_REGISTRY_FILE", store_);
  ASSERT_TRUE(written);
  // The fallback path is $XDG_CONFIG_HOME/quellix/registry, and its folders are created by the
  // write.
  EXPECT_NE(ScratchFolder::ReadFile(folder_.Child("xdg") + "/quellix/registry").find("Text=sz:via xdg"),
            std::string::npos);
}
#endif

}  // namespace
}  // namespace qx::port
