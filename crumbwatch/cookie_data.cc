/*
 * Reads the two list members of an encrypted archive into memory through caller-bound unzip entry
 * points and parses them into rules. The library reports back through four callbacks: output is
 * swallowed, overwrite prompts are answered yes, messages are dropped, and the password is copied
 * from one process-wide string. SetArchivePassword and GivePassword share that string under one
 * mutex, so a password set before a load is the one the library receives. LoadCookieLists clears
 * both lists first and parses only after both members unpack, so any failure leaves both lists
 * empty.
 */
#include "crumbwatch/cookie_data.h"

#include <cstring>
#include <mutex>

#include "common/port/file_system.h"

namespace qx::crumbwatch {
namespace {

// Guards the string from Password() between SetArchivePassword and GivePassword.
std::mutex password_mutex;

std::string& Password() {
  // A function-local static is initialised once on first use; C++11 makes that initialisation
  // thread-safe.
  static std::string password = kDefaultArchivePassword;
  return password;
}

int32_t QX_UZ_CALL PrintNothing(const char*, uint32_t) { return 0; }

int32_t QX_UZ_CALL ReplaceYes(char*) { return 1; }

// Copies the password with its terminating zero. An 11-character password needs 12 bytes, so a
// size of 11 returns 1 and copies nothing.
int32_t QX_UZ_CALL GivePassword(char* buffer, int32_t size, const char*, const char*) {
  std::lock_guard<std::mutex> hold(password_mutex);
  const std::string& password = Password();
  const size_t needed = password.size() + 1;
  // size is checked for a negative value before the cast, so -1 cannot become a huge size_t and
  // pass the length check.
  if (buffer == nullptr || size < 0 || static_cast<size_t>(size) < needed) return 1;
  std::memcpy(buffer, password.c_str(), needed);
  return 0;
}

void QX_UZ_CALL IgnoreMessage(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                              uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {}

bool UnpackMember(const UnzipMemoryFunctions& unzip, const std::string& archive_path, const char* member,
                  std::string* text) {
  UzpUserFunctions functions{};
  functions.print = &PrintNothing;
  functions.replace = &ReplaceYes;
  functions.password = &GivePassword;
  functions.message = &IgnoreMessage;
  UzpBuffer buffer{};
  // A zero result counts as failure and returns before buffer is read.
  if (unzip.unzip_to_memory(archive_path.c_str(), member, &functions, &buffer) == 0) return false;
  // The text ends at its terminating zero, which follows the stated length;
  // an earlier zero ends it there.
  bool ok = true;
  // A successful unpack with a null text keeps text unchanged and still counts as success.
  if (buffer.text != nullptr) {
    // memchr searches only buffer.length bytes. With length 10 and a zero at index 4, the text is
    // 4 bytes long.
    const void* zero = std::memchr(buffer.text, 0, buffer.length);
    const size_t length = zero ? static_cast<size_t>(static_cast<const char*>(zero) - buffer.text) : buffer.length;
    ok = length <= kMaxMemberLength;
    if (ok) text->assign(buffer.text, length);
  }
  // The text was copied by assign, so the library's buffer is freed whether or not it was kept.
  unzip.free_buffer(&buffer);
  return ok;
}

}  // namespace

bool SetArchivePassword(const std::string& value) {
  // Checked before the lock is taken; a refused value leaves the current password in place.
  if (value.empty() || value.size() > kMaxArchivePasswordLength) return false;
  std::lock_guard<std::mutex> hold(password_mutex);
  Password() = value;
  return true;
}

bool LoadCookieLists(const UnzipMemoryFunctions& unzip, const std::string& archive_path, CookieList* cookies,
                     KeepList* keep) {
  // Cleared first, so every false return below leaves both lists empty.
  cookies->clear();
  keep->clear();
  port::PathAttributes attributes;
  // GetPathAttributes fails for a missing path, and a directory is refused as well.
  if (unzip.unzip_to_memory == nullptr || unzip.free_buffer == nullptr ||
      !port::GetPathAttributes(archive_path, &attributes) || attributes.is_directory) {
    return false;
  }
  std::string cookie_text, keep_text;
  // Short-circuit: when the cookie member fails, the keep member is never unpacked.
  if (!UnpackMember(unzip, archive_path, kCookieListMember, &cookie_text) ||
      !UnpackMember(unzip, archive_path, kKeepListMember, &keep_text)) {
    return false;
  }
  *cookies = ParseCookieList(cookie_text);
  *keep = ParseKeepList(keep_text);
  return true;
}

}  // namespace qx::crumbwatch
