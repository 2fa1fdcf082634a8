/*
 * Decides which semaphore names both platforms accept: 1 to 200 characters, each an ASCII letter,
 * digit or underscore.
 */
#include "common/port/named_semaphore.h"

namespace qx::port {

bool NamedSemaphore::IsValidName(const std::string& name) {
  if (name.empty() || name.size() > 200) return false;
  for (char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace qx::port
