#include "memcheck/process_caches.h"

#include <cstring>

namespace qx::memcheck {

JudgedRecord JudgedList::KeyOf(const ProcessEntry& entry) {
  JudgedRecord key;
  key.process_id = entry.process_id;
  std::memcpy(key.base_name, entry.base_name, sizeof(key.base_name));
  key.base_name[sizeof(key.base_name) - 1] = '\0';
  return key;
}

bool JudgedList::Contains(const ProcessEntry& entry) {
  JudgedRecord key = KeyOf(entry);
  return Find(key, &key);
}

}  // namespace qx::memcheck
