// Registry fixtures shared by the startup cleaner's tests (the native text
// store and the real registry under wine): the keys the cleaner reads and
// short helpers that set, test and read one value.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "common/port/registry.h"

namespace qx::memcheck::testing {

using port::RegistryRoot;
using port::RegistryType;

constexpr RegistryRoot kHKCR = RegistryRoot::kClassesRoot;
constexpr RegistryRoot kHKCU = RegistryRoot::kCurrentUser;
constexpr RegistryRoot kHKLM = RegistryRoot::kLocalMachine;

inline const std::string kRun = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline const std::string kRunLower = "Software\\Microsoft\\Windows\\CurrentVersion\\run";
inline const std::string kRunOnce = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

// Longest value the helpers read.
constexpr size_t kMaxTestValue = 65536;

inline void Set(RegistryRoot root, const std::string& key, const std::string& name, const std::string& data,
                RegistryType type = RegistryType::kString) {
  ASSERT_TRUE(port::WriteRegistryString(root, key, name, data, type, true)) << key << " " << name;
}

inline bool HasValue(RegistryRoot root, const std::string& key, const std::string& name) {
  std::string ignored;
  return port::ReadRegistryString(root, key, name, kMaxTestValue, &ignored) == port::RegistryRead::kOk;
}

inline std::string ReadValue(RegistryRoot root, const std::string& key, const std::string& name) {
  std::string text;
  port::ReadRegistryString(root, key, name, kMaxTestValue, &text);
  return text;
}

}  // namespace qx::memcheck::testing
