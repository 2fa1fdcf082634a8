// The signature database: the decoded records of QXFILE.DAT, the three hash
// indexes over them (by pvt, by image checksum, by file size), the lookups,
// the eviction of idle records, and the pest-information entries.
//
// Threading: the lock guards the decoded records; every load, reload,
// discard and record access holds it. Probes of the indexes do not take it:
// they wait on the index's event and read a slot array that no rebuild can
// replace under them (hash_index.h). Lookups may run on any number of threads
// at once, beside the eviction thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/engine_api.h"
#include "common/format/pest_file.h"
#include "common/format/signature_record.h"
#include "engine/database/hash_index.h"
#include "engine/database/periodic_thread.h"
#include "engine/database/pest_info_table.h"

namespace qx::engine {

class PestDatabase {
 public:
  // How often the eviction thread looks, and how long records may stay
  // unused before it discards them. Tests shorten both.
  struct EvictionTiming {
    uint32_t tick_ms = 10000;
    uint32_t idle_ms = 60000;
  };

  // Starts the eviction thread.
  PestDatabase();
  explicit PestDatabase(const EvictionTiming& timing);
  // Stops the eviction thread before anything else is destroyed.
  ~PestDatabase();
  PestDatabase(const PestDatabase&) = delete;
  PestDatabase& operator=(const PestDatabase&) = delete;

  // The signature load: 0, or 2 (cannot open), 3 (corrupt), 4 (not
  // compatible), 5 (out of memory), 6 (wrong magic), checked in that order
  // of the loader. Returns 0 at once, reading nothing, while the records are
  // resident and a lookup has used them since they were loaded. On success
  // the indexes are rebuilt and path becomes the path that reloads use. A
  // failure before the block is decoded leaves the resident records as they
  // were; one while allocating or decoding it leaves none. The indexes keep
  // what the last successful load built.
  int32_t Load(const std::string& path);

  // Releases the decoded records (the indexes stay); the next lookup
  // reloads them from the remembered path.
  void Discard();

  // While set, rebuilds leave the size index as it is.
  void SetSizeIndexOff(bool off) { size_index_off_.store(off); }

  // Header record count of the last successful load; 0 before the first.
  int32_t record_count() const { return count_.load(); }
  // Largest fileSize among the indexed records (compared as signed values).
  uint32_t largest_file_size() const { return largest_file_size_.load(); }

  // Lookups: true and match filled when a record is found. Keys 0 and
  // 0xFFFFFFFF never match. Each reloads the records when they are gone;
  // a failing reload finds nothing.
  bool FindByPvt(uint32_t pvt, PEST_MATCH* match);
  bool FindByImageCrc(uint32_t image_crc, PEST_MATCH* match);
  // Name compared without regard to ASCII letter case; null finds nothing.
  bool FindByName(const char* name, PEST_MATCH* match);
  // Does any indexed record have this file size? 0 never does.
  bool HasFileSize(uint32_t size) const;

  // The checksum rule of efpi2: a usable file checksum is looked up by pvt
  // (then its complement) and decides alone; otherwise the image checksum
  // (then its complement). Nothing while the count is 0.
  bool MatchChecksums(uint32_t file_crc, uint32_t image_crc, PEST_MATCH* match);
  // Identification of scanned content by its CRC-32: crc, then ~crc.
  bool Identify(uint32_t crc, PEST_MATCH* match) { return MatchChecksums(crc, 0, match); }

  PestInfoTable& pest_info() { return pest_info_; }

  // Stops the eviction thread early (the library's unload does this).
  void StopEviction(PeriodicThread::StopMode mode);

  // Observers for tests.
  bool records_resident() const;
  struct IndexSizes {
    uint32_t primary = 0;
    uint32_t image = 0;
    uint32_t size = 0;
  };
  IndexSizes index_sizes() const;

 private:
  int32_t LoadLocked(const std::string& path);
  bool Rebuild(const std::string& path, int32_t count);
  void DiscardLocked();
  // Record access: reload on demand, find (find(cursor-able data, size,
  // count, view) runs under the lock), copy into match, note the use.
  template <typename Find>
  bool Access(const Find& find, PEST_MATCH* match);
  void NoteUse();
  void EvictIfIdle();

  const EvictionTiming timing_;
  mutable std::mutex mutex_;       // the lock: guards records_ and remembered_path_
  pest_file::DecodedBlock records_;  // decoded records; empty when not resident
  std::string remembered_path_;
  std::atomic<int32_t> count_{0};
  std::atomic<uint32_t> last_use_{0};  // tick of the last lookup; 0 = unused since load
  std::atomic<bool> size_index_off_{false};
  std::atomic<uint32_t> largest_file_size_{0};
  HashIndex primary_;
  HashIndex image_;
  HashIndex size_;
  PestInfoTable pest_info_;
  std::unique_ptr<PeriodicThread> eviction_;  // last: starts when all else exists
};

}  // namespace qx::engine
