// Machine-wide settings: the values under the suite's settings key
// (HKEY_LOCAL_MACHINE\SOFTWARE\Hollenby\Quellix and its subkeys).
// On Windows this is the registry; on 64-bit Windows the suite's key is the
// one in the 32-bit view (SOFTWARE\WOW6432Node\...), whatever the width of
// the program reading it, since the delivered programs and their installer
// are 32-bit. Natively it is a small text file (see
// docs/registry.md): QX_REGISTRY_FILE names it, default
// $XDG_CONFIG_HOME/quellix/registry (or ~/.config/quellix/registry); it is
// read at every call, so a change of the variable takes effect at once.
//
// Every function is thread-safe. Key paths of the Machine functions are
// relative to HKEY_LOCAL_MACHINE; the Registry functions further down take a
// root. Key paths and value names ignore ASCII case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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

// --- Any key under the roots below, for code that must look outside the
// suite's key (the system's start-up places, file-type commands). Natively
// each root is a separate part of the same text store ("HKEY_CURRENT_USER\...");
// there HKEY_CLASSES_ROOT is a root of its own, not a view of the other two.

enum class RegistryRoot { kClassesRoot, kCurrentUser, kLocalMachine };

// Which of the system's registry views a call reaches. 64-bit Windows keeps
// parts of HKEY_LOCAL_MACHINE\Software (and of the classes) twice, once for
// 64-bit and once for 32-bit programs, and starts programs from both.
// kDefault is the calling program's own view; the other two name a view
// explicitly and are used only where SystemRegistryViews() lists them.
enum class RegistryView { kDefault, k64Bit, k32Bit };

// The views to visit to see everything the system reads: {k64Bit, k32Bit}
// on 64-bit Windows (for 64-bit and 32-bit programs alike), {kDefault} on
// 32-bit Windows and in the native text store, which has one view.
std::vector<RegistryView> SystemRegistryViews();

// The root's name as the system writes it, e.g. "HKEY_CURRENT_USER".
const char* RegistryRootName(RegistryRoot root);

enum class RegistryType {
  kString,        // REG_SZ (natively "sz")
  kExpandString,  // REG_EXPAND_SZ, returned unexpanded (natively "esz")
  kBinary,        // REG_BINARY (natively "hex")
  kOther,         // any other type
};

struct RegistryEntry {
  std::string name;
  RegistryType type = RegistryType::kOther;
  // Strings: the text up to its first zero byte. Other types: the raw bytes
  // (natively kOther gives the stored text).
  std::string data;
  // False when the data was longer than the caller's limit: data is then
  // empty and only name and type are known.
  bool complete = true;
};

// Calls visit for each value of root\key in the store's order, until visit
// returns false or max_values were visited. Data longer than max_data bytes
// is not read (complete = false). Values are read one at a time, so memory
// stays within max_data whatever the key holds. False when the key cannot
// be opened for reading (true for an existing empty key).
bool VisitRegistryValues(RegistryRoot root, const std::string& key, size_t max_values, size_t max_data,
                         const std::function<bool(const RegistryEntry&)>& visit,
                         RegistryView view = RegistryView::kDefault);

enum class RegistryRead { kOk, kNoKey, kNoValue };

// Reads a string value (REG_SZ or REG_EXPAND_SZ, unexpanded) of root\key;
// the empty name is the key's default value. kNoKey when the key cannot be
// opened; kNoValue when the value is missing, not a string, or does not fit
// in max_length bytes with its terminating zero. *out is set only on kOk
// (*type too, when not null).
RegistryRead ReadRegistryString(RegistryRoot root, const std::string& key, const std::string& value,
                                size_t max_length, std::string* out, RegistryType* type = nullptr,
                                RegistryView view = RegistryView::kDefault);

// Sets a string value (type kString or kExpandString). create_key: create
// the key when missing; otherwise fail when it is missing. False on failure.
bool WriteRegistryString(RegistryRoot root, const std::string& key, const std::string& value,
                         const std::string& data, RegistryType type, bool create_key,
                         RegistryView view = RegistryView::kDefault);

// Deletes one value. False when the key cannot be opened for writing or the
// value does not exist.
bool DeleteRegistryValue(RegistryRoot root, const std::string& key, const std::string& value,
                         RegistryView view = RegistryView::kDefault);

}  // namespace qx::port
