// Win32 side of the settings port: HKEY_LOCAL_MACHINE through the ANSI
// registry functions.
#include "common/port/registry.h"

#include <windows.h>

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

bool OpenKey(const std::string& key, REGSAM access, bool create, KeyHandle* handle) {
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

}  // namespace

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
