// For the desktop tests: natively the settings go to a scratch store; under
// wine the prefix's registry is used and the named values are put back as
// they were afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/port/file_system.h"
#include "common/port/registry.h"
#include "common/port/scratch_folder.h"
#include "common/port/system.h"

namespace qx::desktop {

// Saves each named settings value before a test, then deletes it so the test starts without it.
// Afterwards it puts the saved value back, binary or string. Natively the whole store is also
// redirected to a scratch file.
class SettingsFixture : public ::testing::Test {
 protected:
  explicit SettingsFixture(std::vector<std::string> values) {
    for (std::string& name : values) saved_.push_back({std::move(name), false, {}});
  }
  void SetUp() override {
#ifndef _WIN32
    // Remembered so TearDown can point the store back where it was.
    saved_store_ = port::EnvironmentValue("QX_REGISTRY_FILE");
    // Set before any value is read, so the save and delete below work on the scratch store.
    ASSERT_TRUE(port::SetEnvironmentValue("QX_REGISTRY_FILE", scratch_.Child("registry")));
#endif
    for (Saved& saved : saved_) {
      // The binary read is tried first. A value of another type fails it and is retried as a
      // string, so both kinds are put back in their own type.
      saved.present = port::ReadMachineBinary(port::kSettingsKey, saved.name, &saved.bytes);
      if (!saved.present) {
        std::string text;
        if (port::ReadMachineString(port::kSettingsKey, saved.name, 4096, false, &text)) {
          saved.text = true;
          saved.present = true;
          // A string's characters are kept in bytes, with text set, so TearDown writes them back
          // as a string.
          saved.bytes.assign(text.begin(), text.end());
        }
      }
      // Deleted in every case, so each test begins with the value missing.
      port::DeleteMachineValue(port::kSettingsKey, saved.name);
    }
  }
  void TearDown() override {
    for (const Saved& saved : saved_) {
      // Removes whatever the test left, even a value of the other type, before restoring.
      port::DeleteMachineValue(port::kSettingsKey, saved.name);
      // Absent before the test, so it stays absent.
      if (!saved.present) continue;
      if (saved.text) {
        port::WriteMachineString(port::kSettingsKey, saved.name, std::string(saved.bytes.begin(), saved.bytes.end()));
      } else {
        port::WriteMachineBinary(port::kSettingsKey, saved.name, saved.bytes);
      }
    }
#ifndef _WIN32
    // Restored last, after the values have been written back into the scratch store.
    port::SetEnvironmentValue("QX_REGISTRY_FILE", saved_store_);
#endif
  }

  static void SetString(const std::string& name, const std::string& value) {
    ASSERT_TRUE(port::WriteMachineString(port::kSettingsKey, name, value));
  }
  static std::string GetString(const std::string& name) {
    std::string value;
    // A fixed marker stands for a missing value, so tests can compare strings directly.
    if (!port::ReadMachineString(port::kSettingsKey, name, 4096, false, &value)) return "<missing>";
    return value;
  }

  // What the folder readers give for an existing folder: its short form
  // (Windows) with one trailing separator.
  static std::string AsRead(const std::string& folder) {
    std::string short_form = folder;
    if (port::kHasShortPaths) {
      EXPECT_TRUE(port::ShortPath(folder, 259, &short_form));
    }
    // An empty result becomes a lone separator.
    if (short_form.empty() || short_form.back() != port::kPathSeparator) short_form += port::kPathSeparator;
    return short_form;
  }

  port::ScratchFolder scratch_{"desktop"};

 private:
  // present means the value existed before the test. bytes holds its data, and text says whether
  // it was a string.
  struct Saved {
    std::string name;
    bool present;
    std::vector<uint8_t> bytes;
    bool text = false;
  };
  std::vector<Saved> saved_;
  std::string saved_store_;
};

}  // namespace qx::desktop
