/*
 * Copies texts and records into blocks from the host's HostAlloc and releases them with HostFree.
 * The two constructors allocate the record first and then each text. If any allocation comes back
 * null, they hand the half-built record to the matching Free function, which skips null fields, so
 * nothing already allocated is kept.
 */
#include "engine/host_records.h"

#include <cstring>

#include "engine/host_api.h"

namespace qx::engine {

char* HostText(const char* text, size_t length) {
  // length + 1 leaves room for the zero; length 0 still takes one byte and yields an empty text.
  auto* copy = static_cast<char*>(HostAlloc(length + 1));
  if (copy == nullptr) return nullptr;
  if (length != 0) std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

PEST_INFORMATION* NewPestInformation(const char* path, const char* name) {
  auto* info = static_cast<PEST_INFORMATION*>(HostAlloc(sizeof(PEST_INFORMATION)));
  if (info == nullptr) return nullptr;
  // path is nulled before any copy, so a failed name copy leaves a field that FreePestInformation
  // can test.
  info->path = nullptr;
  info->name = HostText(name, std::strlen(name));
  // The assignment runs only for a non-null path; a null path counts as success and the field
  // stays null.
  const bool path_ok = path == nullptr || (info->path = HostText(path, std::strlen(path))) != nullptr;
  if (info->name == nullptr || !path_ok) {
    FreePestInformation(info);
    return nullptr;
  }
  return info;
}

DETAILED_PEST_INFORMATION* NewDetailedPestInformation(const PestInfoEntry& entry) {
  auto* info = static_cast<DETAILED_PEST_INFORMATION*>(HostAlloc(sizeof(DETAILED_PEST_INFORMATION)));
  if (info == nullptr) return nullptr;
  info->pestId = entry.pest_id;
  info->extraText = HostText(entry.extra);
  info->category = HostText(entry.category);
  info->author = HostText(entry.author);
  info->description = HostText(entry.description);
  info->releaseDate = HostText(entry.release_date);
  // All five copies are attempted before the check, so one test covers every failure.
  if (info->extraText == nullptr || info->category == nullptr || info->author == nullptr ||
      info->description == nullptr || info->releaseDate == nullptr) {
    FreeDetailedPestInformation(info);
    return nullptr;
  }
  return info;
}

void FreePestInformation(PEST_INFORMATION* info) {
  if (info == nullptr) return;
  if (info->path != nullptr) HostFree(info->path);
  if (info->name != nullptr) HostFree(info->name);
  HostFree(info);
}

void FreeDetailedPestInformation(DETAILED_PEST_INFORMATION* info) {
  if (info == nullptr) return;
  // Every text is present in a record the engine made; a null one (from a
  // failed allocation) is skipped rather than handed to the host.
  char* texts[] = {info->extraText, info->category, info->author, info->description, info->releaseDate};
  for (char* text : texts) {
    if (text != nullptr) HostFree(text);
  }
  HostFree(info);
}

}  // namespace qx::engine
