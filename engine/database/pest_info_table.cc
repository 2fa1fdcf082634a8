#include "engine/database/pest_info_table.h"

#include <new>

#include "common/format/pest_file.h"
#include "common/format/pest_info_record.h"
#include "engine/database/dat_file_reader.h"

namespace qx::engine {
namespace {

constexpr int32_t kNoSuchPest = 10;

const PestInfoEntry& EmptyEntry() {
  static const PestInfoEntry empty;
  return empty;
}

}  // namespace

int32_t PestInfoTable::Load(const Locator& locate) {
  std::lock_guard<std::mutex> lock(mutex_);
  return LoadLocked(locate);
}

int32_t PestInfoTable::Unload() {
  std::lock_guard<std::mutex> lock(mutex_);
  UnloadLocked();
  return 0;
}

int32_t PestInfoTable::VisitById(int32_t pest_id, const Locator& locate, const Visitor& visit) {
  // The whole load, lookup and unload runs under the lock, so a concurrent
  // call cannot unload between this call's load and its lookup.
  std::lock_guard<std::mutex> lock(mutex_);
  bool loaded_here = false;
  if (!loaded_) {
    const int32_t code = LoadLocked(locate);
    if (code != 0) return code;
    loaded_here = true;
  }
  const PestInfoEntry* found = nullptr;
  if (present_) {
    for (const PestInfoEntry& entry : records_) {
      if (entry.pest_id == pest_id) {
        found = &entry;
        break;
      }
    }
    // The empty entries past the file's records all carry pest_id 0.
    if (found == nullptr && pest_id == 0 && static_cast<size_t>(entry_count_) > records_.size()) {
      found = &EmptyEntry();
    }
  }
  if (found != nullptr) visit(*found);
  if (loaded_here) UnloadLocked();
  return found != nullptr ? 0 : kNoSuchPest;
}

bool PestInfoTable::VisitByIndex(int32_t index, const Visitor& visit) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!present_ || index < 0 || index >= entry_count_) return false;
  visit(EntryAt(index));
  return true;
}

bool PestInfoTable::loaded() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return loaded_;
}

int32_t PestInfoTable::load_count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return load_count_;
}

int32_t PestInfoTable::entry_count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return present_ ? entry_count_ : 0;
}

int32_t PestInfoTable::LoadLocked(const Locator& locate) {
  if (loaded_) {
    ++load_count_;
    return 0;
  }
  const int32_t code = ReadEntries(locate());
  if (code == 0) loaded_ = true;
  load_count_ = 1;
  return code;
}

void PestInfoTable::UnloadLocked() {
  if (!loaded_) return;
  if (--load_count_ == 0) {
    std::vector<PestInfoEntry>().swap(records_);
    entry_count_ = 0;
    present_ = false;
  }
  loaded_ = false;
}

int32_t PestInfoTable::ReadEntries(const std::string& path) {
  if (present_) return 0;
  pest_file::Decoded decoded;
  const DatReadResult read = ReadDatFile(path, pest_file::CheckOrder::kLoader, &decoded);
  if (read.code != kDatOk) return read.code;

  // Only the records the file holds are stored; the entries past them (a
  // header count larger than the records present) are the shared empty
  // entry, so a damaged count cannot make the table allocate for it.
  std::vector<PestInfoEntry> records;
  try {
    PestInfoCursor cursor(decoded.data.data(), decoded.data.size(), decoded.record_count);
    PestInfoView view;
    while (cursor.Next(&view)) {
      PestInfoEntry entry;
      entry.pest_id = view.pest_id;
      entry.extra = view.extra;
      entry.category = view.category;
      entry.author = view.author;
      entry.description = view.description;
      entry.release_date = view.release_date;
      records.push_back(std::move(entry));
    }
  } catch (const std::bad_alloc&) {
    return kDatOutOfMemory;
  }
  records_ = std::move(records);
  entry_count_ = decoded.record_count > 0 ? decoded.record_count : 0;
  present_ = true;
  return 0;
}

const PestInfoEntry& PestInfoTable::EntryAt(int32_t index) const {
  const size_t i = static_cast<size_t>(index);
  return i < records_.size() ? records_[i] : EmptyEntry();
}

}  // namespace qx::engine
