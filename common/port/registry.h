// Machine-wide settings: the values under the suite's settings key
// (HKEY_LOCAL_MACHINE\SOFTWARE\Hollenby\Quellix and its subkeys).
// On Windows this is the registry. Natively it is a small text file (see
// docs/registry.md): QX_REGISTRY_FILE names it, default
// $XDG_CONFIG_HOME/quellix/registry (or ~/.config/quellix/registry); it is
// read at every call, so a change of the variable takes effect at once.
//
// Every function is thread-safe. Key paths are relative to
// HKEY_LOCAL_MACHINE; key paths and value names ignore ASCII case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qx::port {

constexpr char kSettingsKey[] = "SOFTWARE\\Hollenby\\Quellix";

// Reads a string value of HKEY_LOCAL_MACHINE\<key>, at most max_length bytes
// including the terminating zero. create_key: open the key with read access,
// creating it when missing (the value is still missing then). False when the
// key cannot be opened, or the value is missing, not a string, or does not
// fit. The text ends at its first zero byte.
bool ReadMachineString(const std::string& key, const std::string& value, size_t max_length,
                       bool create_key, std::string* out);
// Creates the key when missing and sets a string value. False on failure.
bool WriteMachineString(const std::string& key, const std::string& value, const std::string& data);

// Binary values (records kept in the settings). Read fails when the key or
// value is missing or the value is not binary.
bool ReadMachineBinary(const std::string& key, const std::string& value, std::vector<uint8_t>* out);
bool WriteMachineBinary(const std::string& key, const std::string& value, const std::vector<uint8_t>& data);

// False when the key or the value does not exist.
bool DeleteMachineValue(const std::string& key, const std::string& value);

}  // namespace qx::port
