// Win32 side of the settings port: the registry through the wide registry
// functions (names and strings UTF-8 here, UTF-16 in the registry), with the
// view flags of 64-bit Windows where it has two views. On the Windows 95
// family the ANSI functions take the names' and strings' exact ANSI forms.
#include "common/port/registry.h"

#include <windows.h>

#include <algorithm>

#include "common/port/text.h"
#include "common/port/wide_win32.h"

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

bool IsString(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ; }

// A name or string for the ANSI calls; false when it has no exact form.
bool Ansi(const std::string& utf8, std::string* out) { return Utf8ToAnsi(utf8, out); }

LONG OpenRaw(HKEY root, const std::string& key, REGSAM access, bool create, HKEY* out) {
  if (WideCallsWork()) {
    const std::wstring wide = Widen(key);
    return create ? ::RegCreateKeyExW(root, wide.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, out,
                                      nullptr)
                  : ::RegOpenKeyExW(root, wide.c_str(), 0, access, out);
  }
  std::string ansi;
  if (!Ansi(key, &ansi)) return ERROR_FILE_NOT_FOUND;
  return create ? ::RegCreateKeyExA(root, ansi.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, out,
                                    nullptr)
                : ::RegOpenKeyExA(root, ansi.c_str(), 0, access, out);
}

// Raw data as the system stores it for the wide calls: strings as UTF-16
// (with their zero), anything else as given.
LONG SetRaw(HKEY key, const std::string& name, DWORD type, const void* data, size_t size) {
  if (size > 0x7FFFFFF0u) return ERROR_INVALID_PARAMETER;
  if (WideCallsWork()) {
    const std::wstring wide_name = Widen(name);
    if (IsString(type)) {
      const std::wstring text = Widen(std::string_view(static_cast<const char*>(data), size));
      return ::RegSetValueExW(key, wide_name.c_str(), 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                              static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }
    return ::RegSetValueExW(key, wide_name.c_str(), 0, type, static_cast<const BYTE*>(data), static_cast<DWORD>(size));
  }
  std::string ansi_name;
  if (!Ansi(name, &ansi_name)) return ERROR_INVALID_PARAMETER;
  if (IsString(type)) {
    std::string text;
    if (!Ansi(std::string(static_cast<const char*>(data), size), &text)) return ERROR_INVALID_PARAMETER;
    return ::RegSetValueExA(key, ansi_name.c_str(), 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                            static_cast<DWORD>(text.size() + 1));
  }
  return ::RegSetValueExA(key, ansi_name.c_str(), 0, type, static_cast<const BYTE*>(data), static_cast<DWORD>(size));
}

LONG DeleteRaw(HKEY key, const std::string& name) {
  if (WideCallsWork()) return ::RegDeleteValueW(key, Widen(name).c_str());
  std::string ansi;
  if (!Ansi(name, &ansi)) return ERROR_FILE_NOT_FOUND;
  return ::RegDeleteValueA(key, ansi.c_str());
}

// A string's text from the stored bytes: up to the first zero, as UTF-8.
std::string StoredText(const char* bytes, size_t size, bool wide) {
  if (!wide) {
    const std::string_view ansi(bytes, size);
    return AnsiToUtf8(ansi.substr(0, ansi.find('\0')));
  }
  std::wstring text(size / sizeof(wchar_t), L'\0');
  if (!text.empty()) std::copy(bytes, bytes + text.size() * sizeof(wchar_t), reinterpret_cast<char*>(&text[0]));
  const size_t zero = text.find(L'\0');
  if (zero != std::wstring::npos) text.resize(zero);
  return Narrow(text);
}

enum class Query { kOk, kMissing, kTooLong };

// Reads one value: strings as UTF-8 of at most max_text bytes, other types
// raw, at most max_raw bytes. Memory stays within the limits.
Query QueryRaw(HKEY key, const std::string& name, size_t max_text, size_t max_raw, DWORD* type, std::string* out) {
  const bool wide = WideCallsWork();
  std::wstring wide_name;
  std::string ansi_name;
  if (wide) {
    wide_name = Widen(name);
  } else if (!Ansi(name, &ansi_name)) {
    return Query::kMissing;
  }
  // A UTF-8 text of n bytes has at most n UTF-16 units (and ANSI bytes).
  const size_t room = std::min<size_t>(std::max(max_text * (wide ? sizeof(wchar_t) : 1) + 2, max_raw), 0x7FFFFFF0u);
  std::string buffer(room, '\0');
  DWORD size = static_cast<DWORD>(room);
  const LONG status = wide ? ::RegQueryValueExW(key, wide_name.c_str(), nullptr, type,
                                                reinterpret_cast<BYTE*>(&buffer[0]), &size)
                           : ::RegQueryValueExA(key, ansi_name.c_str(), nullptr, type,
                                                reinterpret_cast<BYTE*>(&buffer[0]), &size);
  if (status == ERROR_MORE_DATA) return Query::kTooLong;
  if (status != ERROR_SUCCESS) return Query::kMissing;
  if (IsString(*type)) {
    *out = StoredText(buffer.data(), size, wide);
    return out->size() <= max_text ? Query::kOk : Query::kTooLong;
  }
  if (size > max_raw) return Query::kTooLong;
  out->assign(buffer.data(), size);
  return Query::kOk;
}

// The suite's own key always lives in the 32-bit view.
bool OpenKey(const std::string& key, REGSAM access, bool create, KeyHandle* handle) {
  access |= ViewFlags(RegistryView::k32Bit);
  return OpenRaw(HKEY_LOCAL_MACHINE, key, access, create, handle->out()) == ERROR_SUCCESS;
}

bool SetValue(const std::string& key, const std::string& value, DWORD type, const void* data, size_t size) {
  if (size > 0x7FFFFFFFu) return false;
  KeyHandle handle;
  if (!OpenKey(key, KEY_WRITE, true, &handle)) return false;
  return SetRaw(handle.get(), value, type, data, size) == ERROR_SUCCESS;
}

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
  if (OpenRaw(RootHandle(root), key, KEY_READ | ViewFlags(view), false, handle.out()) != ERROR_SUCCESS) return false;
  const bool wide = WideCallsWork();
  // Strings of max_data UTF-8 bytes take at most that many UTF-16 units.
  const size_t unit = wide ? sizeof(wchar_t) : 1;
  const DWORD data_room = static_cast<DWORD>(std::min<size_t>(max_data, 0x3FFFFFF0u) * unit + 2 * unit);
  std::wstring wide_name(kMaxValueName, L'\0');
  std::string ansi_name(wide ? 0 : kMaxValueName, '\0');
  std::string data(data_room, '\0');
  for (DWORD index = 0; index < max_values; ++index) {
    DWORD name_size = kMaxValueName;
    DWORD data_size = data_room;
    DWORD type = 0;
    auto enumerate = [&](BYTE* bytes, DWORD* size) {
      name_size = kMaxValueName;
      return wide ? ::RegEnumValueW(handle.get(), index, &wide_name[0], &name_size, nullptr, &type, bytes, size)
                  : ::RegEnumValueA(handle.get(), index, &ansi_name[0], &name_size, nullptr, &type, bytes, size);
    };
    LONG status = enumerate(reinterpret_cast<BYTE*>(&data[0]), &data_size);
    RegistryEntry entry;
    if (status == ERROR_MORE_DATA) {
      // Too long to read: still report the value (by name) and go on, so a
      // long value cannot hide the ones after it.
      status = enumerate(nullptr, nullptr);
      entry.complete = false;
    }
    if (status != ERROR_SUCCESS) break;  // ERROR_NO_MORE_ITEMS, or the key went away
    entry.name = wide ? Narrow(std::wstring_view(wide_name.data(), name_size))
                      : AnsiToUtf8(std::string_view(ansi_name.data(), name_size));
    entry.type = TypeOf(type);
    if (entry.complete) {
      if (IsString(type)) {
        entry.data = StoredText(data.data(), data_size, wide);
        if (entry.data.size() > max_data) {
          entry.data.clear();
          entry.complete = false;
        }
      } else if (data_size > max_data) {
        entry.complete = false;
      } else {
        entry.data.assign(data.data(), data_size);
      }
    }
    if (!visit(entry)) break;
  }
  return true;
}

RegistryRead ReadRegistryString(RegistryRoot root, const std::string& key, const std::string& value,
                                size_t max_length, std::string* out, RegistryType* type, RegistryView view) {
  KeyHandle handle;
  if (OpenRaw(RootHandle(root), key, KEY_READ | ViewFlags(view), false, handle.out()) != ERROR_SUCCESS) {
    return RegistryRead::kNoKey;
  }
  if (max_length == 0 || max_length > 0x7FFFFFFFu) return RegistryRead::kNoValue;
  DWORD stored_type = 0;
  std::string text;
  // max_length counts the terminating zero.
  if (QueryRaw(handle.get(), value, max_length - 1, 0, &stored_type, &text) != Query::kOk || !IsString(stored_type)) {
    return RegistryRead::kNoValue;
  }
  *out = std::move(text);
  if (type != nullptr) *type = TypeOf(stored_type);
  return RegistryRead::kOk;
}

bool WriteRegistryString(RegistryRoot root, const std::string& key, const std::string& value,
                         const std::string& data, RegistryType type, bool create_key, RegistryView view) {
  if ((type != RegistryType::kString && type != RegistryType::kExpandString) || data.size() >= 0x7FFFFFFFu) {
    return false;
  }
  KeyHandle handle;
  const REGSAM access = (create_key ? KEY_WRITE : KEY_READ | KEY_WRITE) | ViewFlags(view);
  if (OpenRaw(RootHandle(root), key, access, create_key, handle.out()) != ERROR_SUCCESS) return false;
  return SetRaw(handle.get(), value, type == RegistryType::kString ? REG_SZ : REG_EXPAND_SZ, data.data(),
                data.size()) == ERROR_SUCCESS;
}

bool DeleteRegistryValue(RegistryRoot root, const std::string& key, const std::string& value, RegistryView view) {
  KeyHandle handle;
  if (OpenRaw(RootHandle(root), key, KEY_READ | KEY_WRITE | ViewFlags(view), false, handle.out()) != ERROR_SUCCESS) {
    return false;
  }
  return DeleteRaw(handle.get(), value) == ERROR_SUCCESS;
}

bool ReadMachineString(const std::string& key, const std::string& value, size_t max_length,
                       bool create_key, std::string* out) {
  if (max_length == 0 || max_length > 0x7FFFFFFFu) return false;
  KeyHandle handle;
  if (!OpenKey(key, KEY_READ, create_key, &handle)) return false;
  DWORD type = 0;
  std::string text;
  // max_length counts the terminating zero.
  if (QueryRaw(handle.get(), value, max_length - 1, 0, &type, &text) != Query::kOk || !IsString(type)) return false;
  *out = std::move(text);
  return true;
}

bool WriteMachineString(const std::string& key, const std::string& value, const std::string& data) {
  return SetValue(key, value, REG_SZ, data.data(), data.size());
}

// Records kept in the settings are small; larger values are refused.
constexpr size_t kMaxBinaryValue = 1 << 20;

bool ReadMachineBinary(const std::string& key, const std::string& value, std::vector<uint8_t>* out) {
  KeyHandle handle;
  if (!OpenKey(key, KEY_READ, false, &handle)) return false;
  DWORD type = 0;
  std::string data;
  if (QueryRaw(handle.get(), value, 0, kMaxBinaryValue, &type, &data) != Query::kOk || type != REG_BINARY) {
    return false;
  }
  out->assign(data.begin(), data.end());
  return true;
}

bool WriteMachineBinary(const std::string& key, const std::string& value, const std::vector<uint8_t>& data) {
  return SetValue(key, value, REG_BINARY, data.data(), data.size());
}

bool DeleteMachineValue(const std::string& key, const std::string& value) {
  KeyHandle handle;
  if (!OpenKey(key, KEY_SET_VALUE, false, &handle)) return false;
  return DeleteRaw(handle.get(), value) == ERROR_SUCCESS;
}

}  // namespace qx::port
