// Machine-wide settings: the string values under the suite's settings key
// (HKEY_LOCAL_MACHINE\SOFTWARE\Hollenby\Quellix and its subkeys).
// On Windows this is the registry. Natively it is a small text file (see
// docs/registry.md): QX_REGISTRY_FILE names it, default
// $XDG_CONFIG_HOME/quellix/registry (or ~/.config/quellix/registry).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qx::port {

constexpr char kSettingsKey[] = "SOFTWARE\\Hollenby\\Quellix";

// Reads a string value of HKEY_LOCAL_MACHINE\<key>, at most max_length bytes
// including the terminating zero. create_key: create the key when missing
// (the value is still missing then). False when the key cannot be opened or
// the value cannot be read or does not fit.
bool ReadMachineString(const std::string& key, const std::string& value, size_t max_length,
                       bool create_key, std::string* out);
bool WriteMachineString(const std::string& key, const std::string& value, const std::string& data);

// Binary values (records kept in the settings).
bool ReadMachineBinary(const std::string& key, const std::string& value, std::vector<uint8_t>* out);
bool WriteMachineBinary(const std::string& key, const std::string& value, const std::vector<uint8_t>& data);

bool DeleteMachineValue(const std::string& key, const std::string& value);

}  // namespace qx::port
