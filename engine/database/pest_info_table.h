// The pest-information entries (the decoded QXINFO.DAT) with their loaded
// flag and load count. The table loads on demand and keeps a simple count of
// loads and unloads.
//
// Threading: one mutex, the entries' lock, guards the entries, the flag and
// the count. Lookups run their visitor while holding it, so no call can free
// entries that another call is reading.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace qx::engine {

struct PestInfoEntry {
  int32_t pest_id = 0;
  std::string extra;  // empty where the database holds no text
  std::string category;
  std::string author;
  std::string description;
  std::string release_date;
};

class PestInfoTable {
 public:
  // Finds the file to load: runs the folder search (with its side effects on
  // the DAT folder) and returns the candidate path.
  using Locator = std::function<std::string()>;
  using Visitor = std::function<void(const PestInfoEntry&)>;

  PestInfoTable() = default;
  PestInfoTable(const PestInfoTable&) = delete;
  PestInfoTable& operator=(const PestInfoTable&) = delete;

  // The load export: with the flag set, counts one more load and returns 0.
  // Otherwise loads from the located path (nothing is read when entries are
  // still present), sets the flag on success and sets the count to 1 in
  // every case. Returns 0 or a load code (2 to 6).
  int32_t Load(const Locator& locate);

  // The unload export: with the flag set, counts one load less, releases the
  // entries when the count reaches 0 and clears the flag. Returns 0.
  int32_t Unload();

  // Runs visit on the first entry (in file order) with pest_id. When the flag
  // is clear the table is loaded before and unloaded after the lookup.
  // Returns 0 when visit ran, 10 when no entry has pest_id, or the load code.
  int32_t VisitById(int32_t pest_id, const Locator& locate, const Visitor& visit);

  // Runs visit on the entry at index; false (nothing run, nothing loaded)
  // when no entries are present or index is outside [0, entry count).
  bool VisitByIndex(int32_t index, const Visitor& visit);

  // Observers for tests.
  bool loaded() const;
  int32_t load_count() const;
  int32_t entry_count() const;

 private:
  int32_t LoadLocked(const Locator& locate);
  void UnloadLocked();
  int32_t ReadEntries(const std::string& path);
  // The entry at index (index < entry_count_); entries past the records the
  // file holds are empty with pest_id 0.
  const PestInfoEntry& EntryAt(int32_t index) const;

  mutable std::mutex mutex_;  // the entries' lock
  bool present_ = false;               // entries exist
  std::vector<PestInfoEntry> records_;  // the records the file holds
  int32_t entry_count_ = 0;            // entries: the header's count
  bool loaded_ = false;                // the loaded flag
  int32_t load_count_ = 0;
};

}  // namespace qx::engine
