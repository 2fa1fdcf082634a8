// Win32 side of the settings port: the registry through the ANSI registry
// functions, with the view flags of 64-bit Windows where it has two views.
#include "common/port/registry.h"

#include <windows.h>

#include <algorithm>

namespace qx::port {
namespace {

// Closes a key on every path out of a function.
class KeyHandle {
 public:
  KeyHandle() = default;
  ~KeyHandle() {
    if (key_ != nullptr) ::RegCloseKey(key_);
  }
  KeyHandle(const KeyHandle&) = delete;
  KeyHandle& operator=(const KeyHandle&) = delete;
  HKEY* out() { return &key_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// True on 64-bit Windows, for a 64-bit program and for a 32-bit one alike.
// The check is bound at run time: systems without two views lack it.
bool SystemHasTwoViews() {
#if defined(_WIN64)
  return true;
#else
  static const bool two_views = [] {
    using IsWow64ProcessFunction = BOOL(WINAPI*)(HANDLE, PBOOL);
    const HMODULE kernel = ::GetModuleHandleA("kernel32.dll");
    if (kernel == nullptr) return false;
    const auto is_wow64 =
        reinterpret_cast<IsWow64ProcessFunction>(reinterpret_cast<void*>(::GetProcAddress(kernel, "IsWow64Process")));
    BOOL wow64 = FALSE;
    return is_wow64 != nullptr && is_wow64(::GetCurrentProcess(), &wow64) && wow64;
  }();
  return two_views;
#endif
}

// The access flags that select a view. Only systems with two views are
// given them: older systems refuse flags they do not know.
REGSAM ViewFlags(RegistryView view) {
  if (!SystemHasTwoViews()) return 0;
  switch (view) {
    case RegistryView::k64Bit:
      return KEY_WOW64_64KEY;
    case RegistryView::k32Bit:
      return KEY_WOW64_32KEY;
    case RegistryView::kDefault:
      break;
  }
  return 0;
}

// The suite's own key always lives in the 32-bit view.
bool OpenKey(const std::string& key, REGSAM access, bool create, KeyHandle* handle) {
  access |= ViewFlags(RegistryView::k32Bit);
  if (create) {
    return ::RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access,
                             nullptr, handle->out(), nullptr) == ERROR_SUCCESS;
  }
  return ::RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, access, handle->out()) == ERROR_SUCCESS;
}

bool SetValue(const std::string& key, const std::string& value, DWORD type, const void* data, size_t size) {
  if (size > 0x7FFFFFFFu) return false;
  KeyHandle handle;
  if (!OpenKey(key, KEY_WRITE, true, &handle)) return false;
  return ::RegSetValueExA(handle.get(), value.c_str(), 0, type, static_cast<const BYTE*>(data),
                          static_cast<DWORD>(size)) == ERROR_SUCCESS;
}

HKEY RootHandle(RegistryRoot root) {
  switch (root) {
    case RegistryRoot::kClassesRoot:
      return HKEY_CLASSES_ROOT;
    case RegistryRoot::kCurrentUser:
      return HKEY_CURRENT_USER;
    case RegistryRoot::kLocalMachine:
      break;
  }
  return HKEY_LOCAL_MACHINE;
}

RegistryType TypeOf(DWORD type) {
  switch (type) {
    case REG_SZ:
      return RegistryType::kString;
    case REG_EXPAND_SZ:
      return RegistryType::kExpandString;
    case REG_BINARY:
      return RegistryType::kBinary;
    default:
      return RegistryType::kOther;
  }
}

// Longest value name the registry stores, and its terminating zero.
constexpr DWORD kMaxValueName = 16384;

}  // namespace

std::vector<RegistryView> SystemRegistryViews() {
  if (SystemHasTwoViews()) return {RegistryView::k64Bit, RegistryView::k32Bit};
  return {RegistryView::kDefault};
}

const char* RegistryRootName(RegistryRoot root) {
  switch (root) {
    case RegistryRoot::kClassesRoot:
      return "HKEY_CLASSES_ROOT";
    case RegistryRoot::kCurrentUser:
      return "HKEY_CURRENT_USER";
    case RegistryRoot::kLocalMachine:
      break;
  }
  return "HKEY_LOCAL_MACHINE";
}

bool VisitRegistryValues(RegistryRoot root, const std::string& key, size_t max_values, size_t max_data,
                         const std::function<bool(const RegistryEntry&)>& visit, RegistryView view) {
  KeyHandle handle;
  if (::RegOpenKeyExA(RootHandle(root), key.c_str(), 0, KEY_READ | ViewFlags(view), handle.out()) != ERROR_SUCCESS) {
    return false;
  }
  const DWORD data_room = static_cast<DWORD>(std::min<size_t>(max_data, 0x7FFFFFF0u) + 1);
  std::string name(kMaxValueName, '\0');
  std::string data(data_room, '\0');
  for (DWORD index = 0; index < max_values; ++index) {
    DWORD name_size = kMaxValueName;
    DWORD data_size = data_room;
    DWORD type = 0;
    LONG status = ::RegEnumValueA(handle.get(), index, &name[0], &name_size, nullptr, &type,
                                  reinterpret_cast<BYTE*>(&data[0]), &data_size);
    RegistryEntry entry;
    if (status == ERROR_MORE_DATA) {
      // Too long to read: still report the value (by name) and go on, so a
      // long value cannot hide the ones after it.
      name_size = kMaxValueName;
      status = ::RegEnumValueA(handle.get(), index, &name[0], &name_size, nullptr, &type, nullptr, nullptr);
      entry.complete = false;
    }
    if (status != ERROR_SUCCESS) break;  // ERROR_NO_MORE_ITEMS, or the key went away
    entry.name.assign(name.data(), name_size);
    entry.type = TypeOf(type);
    if (entry.complete) {
      if (data_size > max_data + 1 || (data_size > max_data && type != REG_SZ && type != REG_EXPAND_SZ)) {
        entry.complete = false;
      } else {
        entry.data.assign(data.data(), data_size);
        if (entry.type == RegistryType::kString || entry.type == RegistryType::kExpandString) {
          const size_t zero = entry.data.find('\0');
          if (zero != std::string::npos) entry.data.resize(zero);
          if (entry.data.size() > max_data) {
            entry.data.clear();
            entry.complete = false;
          }
        }
      }
    }
    if (!visit(entry)) break;
  }
  return true;
}

RegistryRead ReadRegistryString(RegistryRoot root, const std::string& key, const std::string& value,
                                size_t max_length, std::string* out, RegistryType* type, RegistryView view) {
  KeyHandle handle;
  if (::RegOpenKeyExA(RootHandle(root), key.c_str(), 0, KEY_READ | ViewFlags(view), handle.out()) != ERROR_SUCCESS) {
    return RegistryRead::kNoKey;
  }
  if (max_length == 0 || max_length > 0x7FFFFFFFu) return RegistryRead::kNoValue;
  std::string buffer(max_length, '\0');
  DWORD stored_type = 0;
  DWORD size = static_cast<DWORD>(max_length);
  if (::RegQueryValueExA(handle.get(), value.c_str(), nullptr, &stored_type, reinterpret_cast<BYTE*>(&buffer[0]),
                         &size) != ERROR_SUCCESS ||
      (stored_type != REG_SZ && stored_type != REG_EXPAND_SZ)) {
    return RegistryRead::kNoValue;
  }
  const size_t end = buffer.find('\0');
  if (end >= size && size >= max_length) return RegistryRead::kNoValue;
  out->assign(buffer.data(), end < size ? end : size);
  if (type != nullptr) *type = TypeOf(stored_type);
  return RegistryRead::kOk;
}

bool WriteRegistryString(RegistryRoot root, const std::string& key, const std::string& value,
                         const std::string& data, RegistryType type, bool create_key, RegistryView view) {
  if ((type != RegistryType::kString && type != RegistryType::kExpandString) || data.size() >= 0x7FFFFFFFu) {
    return false;
  }
  KeyHandle handle;
  const LONG opened =
      create_key ? ::RegCreateKeyExA(RootHandle(root), key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     KEY_WRITE | ViewFlags(view), nullptr, handle.out(), nullptr)
                 : ::RegOpenKeyExA(RootHandle(root), key.c_str(), 0, KEY_READ | KEY_WRITE | ViewFlags(view),
                                   handle.out());
  if (opened != ERROR_SUCCESS) return false;
  return ::RegSetValueExA(handle.get(), value.c_str(), 0, type == RegistryType::kString ? REG_SZ : REG_EXPAND_SZ,
                          reinterpret_cast<const BYTE*>(data.c_str()),
                          static_cast<DWORD>(data.size() + 1)) == ERROR_SUCCESS;
}

bool DeleteRegistryValue(RegistryRoot root, const std::string& key, const std::string& value, RegistryView view) {
  KeyHandle handle;
  if (::RegOpenKeyExA(RootHandle(root), key.c_str(), 0, KEY_READ | KEY_WRITE | ViewFlags(view), handle.out()) !=
      ERROR_SUCCESS) {
    return false;
  }
  return ::RegDeleteValueA(handle.get(), value.c_str()) == ERROR_SUCCESS;
}

bool ReadMachineString(const std::string& key, const std::string& value, size_t max_length,
                       bool create_key, std::string* out) {
  if (max_length == 0 || max_length > 0x7FFFFFFFu) return false;
  KeyHandle handle;
  if (!OpenKey(key, KEY_READ, create_key, &handle)) return false;
  std::string buffer(max_length, '\0');
  DWORD type = 0;
  DWORD size = static_cast<DWORD>(max_length);
  if (::RegQueryValueExA(handle.get(), value.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&buffer[0]),
                         &size) != ERROR_SUCCESS) {
    return false;
  }
  if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
  // Stored strings normally carry their zero; one stored without it must
  // still leave room for it.
  const size_t end = buffer.find('\0');
  if (end >= size && size >= max_length) return false;
  out->assign(buffer.data(), end < size ? end : size);
  return true;
}

bool WriteMachineString(const std::string& key, const std::string& value, const std::string& data) {
  return SetValue(key, value, REG_SZ, data.c_str(), data.size() + 1);
}

bool ReadMachineBinary(const std::string& key, const std::string& value, std::vector<uint8_t>* out) {
  KeyHandle handle;
  if (!OpenKey(key, KEY_READ, false, &handle)) return false;
  DWORD type = 0;
  DWORD size = 0;
  if (::RegQueryValueExA(handle.get(), value.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      type != REG_BINARY) {
    return false;
  }
  std::vector<uint8_t> data(size);
  if (::RegQueryValueExA(handle.get(), value.c_str(), nullptr, &type, data.data(), &size) != ERROR_SUCCESS) {
    return false;
  }
  data.resize(size);
  *out = std::move(data);
  return true;
}

bool WriteMachineBinary(const std::string& key, const std::string& value, const std::vector<uint8_t>& data) {
  return SetValue(key, value, REG_BINARY, data.data(), data.size());
}

bool DeleteMachineValue(const std::string& key, const std::string& value) {
  KeyHandle handle;
  if (!OpenKey(key, KEY_SET_VALUE, false, &handle)) return false;
  return ::RegDeleteValueA(handle.get(), value.c_str()) == ERROR_SUCCESS;
}

}  // namespace qx::port
