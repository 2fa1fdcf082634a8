/*
 * Holds the decoded signature records and the three indexes built over them, and answers lookups
 * against both. A load reads the file under the lock and rebuilds all three indexes from one walk
 * over the records. Each lookup first probes an index without the lock. It then takes the lock in
 * Access, reloads the records if they are gone, walks them for the record and notes the use. The
 * eviction thread's tick discards records that no lookup has used for longer than idle_ms, and the
 * next lookup reloads them from the remembered path.
 */
#include "engine/database/pest_database.h"

#include <cstring>
#include <new>

#include "common/format/pest_file.h"
#include "common/port/system.h"
#include "engine/database/dat_file_reader.h"

namespace qx::engine {
namespace {

constexpr uint32_t kNoKey = 0;
// Lookups reject both key values. The image index never holds them either, but the primary index
// stores every pvt as it is.
constexpr uint32_t kAllOnes = 0xFFFFFFFFu;
constexpr char kUnknownName[] = "Unknown";
constexpr size_t kMaxNameLength = 255;

// Used by FindByPvt, FindByImageCrc and MatchChecksums to decide whether a key can be looked up at
// all.
bool UsableKey(uint32_t key) { return key != kNoKey && key != kAllOnes; }

// Only a to z are folded, so bytes outside ASCII must be equal to match.
char FoldAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// a has a length and b ends at its NUL, and both must end together: record "Alpha" (length 5)
// fails against "Alph" at b[4] and against "Alphas" at b[5], and an empty record name matches "".
bool SameNameIgnoringCase(const char* a, size_t a_length, const char* b) {
  for (size_t i = 0; i < a_length; ++i) {
    if (b[i] == '\0' || FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return b[a_length] == '\0';
}

void CopyMatch(const SignatureView& view, PEST_MATCH* match) {
  match->pestId = view.pest_id;
  match->pvt = view.pvt;
  match->imageCrc = view.image_crc;
  match->fileSize = view.file_size;
  // Names of 1 to 255 bytes are copied with a terminator, so up to 256 bytes of match->name are
  // written. A length of 0 or 256 gives "Unknown".
  if (view.name_length >= 1 && view.name_length <= kMaxNameLength) {
    std::memcpy(match->name, view.name, view.name_length);
    match->name[view.name_length] = '\0';
  } else {
    std::memcpy(match->name, kUnknownName, sizeof kUnknownName);
  }
}

// The lookups' walks: the first of at most count records (within the data)
// that satisfies matches.
template <typename Matches>
bool WalkFor(const uint8_t* data, size_t size, int32_t count, SignatureView* view, const Matches& matches) {
  // On true, view holds the matching record; a duplicate key therefore yields the earliest record
  // in file order.
  SignatureCursor cursor(data, size, count);
  while (cursor.Next(view)) {
    if (matches(*view)) return true;
  }
  return false;
}

// Number of records a walk over the data takes: the header count, unless
// the data ends first.
uint32_t CountRecords(const pest_file::DecodedBlock& data, int32_t count) {
  SignatureCursor cursor(data.data(), data.size(), count);
  SignatureView view;
  uint32_t n = 0;
  while (cursor.Next(&view)) ++n;
  return n;
}

}  // namespace

PestDatabase::PestDatabase() : PestDatabase(EvictionTiming{}) {}

PestDatabase::PestDatabase(const EvictionTiming& timing) : timing_(timing) {
  // The tick calls back into this object, so the thread is created in the body, after every member
  // exists.
  eviction_ = std::make_unique<PeriodicThread>(timing_.tick_ms, [this] { EvictIfIdle(); });
}

// Stop is idempotent, so this is harmless after StopEviction has already run.
PestDatabase::~PestDatabase() { eviction_->Stop(PeriodicThread::StopMode::kWait); }

void PestDatabase::StopEviction(PeriodicThread::StopMode mode) { eviction_->Stop(mode); }

int32_t PestDatabase::Load(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  return LoadLocked(path);
}

void PestDatabase::Discard() {
  std::lock_guard<std::mutex> lock(mutex_);
  DiscardLocked();
}

bool PestDatabase::records_resident() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return !records_.empty();
}

PestDatabase::IndexSizes PestDatabase::index_sizes() const {
  IndexSizes sizes;
  // Current() is empty before the first publish, which leaves that size at 0.
  if (auto slots = primary_.Current()) sizes.primary = slots->size();
  if (auto slots = image_.Current()) sizes.image = slots->size();
  if (auto slots = size_.Current()) sizes.size = slots->size();
  return sizes;
}

int32_t PestDatabase::LoadLocked(const std::string& path) {
  // A load that no lookup has used since (last_use_ 0) reads the file again.
  if (!records_.empty() && last_use_.load() != 0) return kDatOk;
  pest_file::Decoded decoded;
  const DatReadResult read = ReadDatFile(path, pest_file::CheckOrder::kLoader, &decoded);
  if (read.code != kDatOk) {
    // A failure before decoding leaves the resident records untouched.
    if (read.failed_in_decode) DiscardLocked();
    return read.code;
  }
  records_ = std::move(decoded.data);
  // Zero keeps the eviction tick from discarding records that no lookup has used yet.
  last_use_.store(0);
  if (!Rebuild(path, decoded.record_count)) {
    DiscardLocked();
    return kDatOutOfMemory;
  }
  return kDatOk;
}

bool PestDatabase::Rebuild(const std::string& path, int32_t count) {
  // Each BeginRebuild is matched by an EndRebuild below, whether the build completes or stops on
  // bad_alloc.
  primary_.BeginRebuild();
  image_.BeginRebuild();
  size_.BeginRebuild();
  bool built = false;
  try {
    // The slot counts follow the records actually present: a header count
    // larger than the data holds could otherwise demand any amount of memory.
    const uint32_t n = CountRecords(records_, count);
    const bool size_index_off = size_index_off_.load();
    // With n = 3 the slot counts are 7, 3 and 7; with n = 4 they are 9, 5 and 9; with n = 0 every
    // index gets 1 slot.
    auto primary = std::make_shared<IndexSlots>(2 * n + 1);
    auto image = std::make_shared<IndexSlots>((n % 2 == 1) ? n : n + 1);
    std::shared_ptr<IndexSlots> sizes;
    if (!size_index_off) sizes = std::make_shared<IndexSlots>(2 * n + 1);

    uint32_t largest = 0;
    SignatureCursor cursor(records_.data(), records_.size(), count);
    SignatureView view;
    while (cursor.Next(&view)) {
      // Signed, so a size of 0x80000000 counts as negative and never becomes the largest.
      if (static_cast<int32_t>(view.file_size) > static_cast<int32_t>(largest)) largest = view.file_size;
      if (UsableKey(view.image_crc)) image->Insert(view.image_crc, view.offset);
      primary->Insert(view.pvt, view.offset);
      // Each distinct nonzero size is inserted once. The stored value is unused, because
      // HasFileSize only probes.
      if (sizes && view.file_size != 0 && sizes->Find(view.file_size) == nullptr) {
        sizes->Insert(view.file_size, 0);
      }
    }
    remembered_path_ = path;
    primary_.Publish(std::move(primary));
    image_.Publish(std::move(image));
    if (sizes) size_.Publish(std::move(sizes));
    largest_file_size_.store(largest);
    // count_ is the header count, not n, so record_count() can report more records than were
    // indexed.
    count_.store(count);
    built = true;
  } catch (const std::bad_alloc&) {
    // The indexes keep what the last successful load built.
  }
  primary_.EndRebuild();
  image_.EndRebuild();
  size_.EndRebuild();
  return built;
}

void PestDatabase::DiscardLocked() {
  records_.clear();
  last_use_.store(0);
}

void PestDatabase::NoteUse() {
  // 0 means "not used since loading"; a tick that happens to read 0 counts
  // as 1 so that the use is not lost.
  const uint32_t now = port::TickCount();
  last_use_.store(now != 0 ? now : 1);
}

template <typename Find>
bool PestDatabase::Access(const Find& find, PEST_MATCH* match) {
  std::lock_guard<std::mutex> lock(mutex_);
  // This reloads evicted or discarded records from the last successful path. Failure makes the
  // lookup find nothing.
  if (LoadLocked(remembered_path_) != kDatOk) return false;
  const int32_t count = count_.load();
  bool found = false;
  // A header count of 0 finds nothing, even when records are present.
  if (count != 0 && !records_.empty()) {
    SignatureView view;
    found = find(records_.data(), records_.size(), count, &view);
    if (found) CopyMatch(view, match);
  }
  // The use is noted even when nothing is found, which postpones eviction.
  NoteUse();
  return found;
}

bool PestDatabase::FindByPvt(uint32_t pvt, PEST_MATCH* match) {
  if (!UsableKey(pvt)) return false;
  uint32_t hint = 0;
  // An absent key returns without the lock, so it neither reloads the records nor counts as a use.
  if (!primary_.Probe(pvt, &hint)) return false;
  return Access(
      [pvt, hint](const uint8_t* data, size_t size, int32_t count, SignatureView* view) {
        // The hint is trusted only when it still leads to a record with this
        // pvt: the records may have been reloaded from a changed file since
        // the probe.
        size_t next = 0;
        // A hint of 0 is ignored. A hint at or past the end, or one that no longer parses to this
        // pvt, falls back to the full walk.
        if (hint != 0 && hint < size && ParseSignatureAt(data, size, hint, view, &next) && view->pvt == pvt) {
          return true;
        }
        return WalkFor(data, size, count, view, [pvt](const SignatureView& v) { return v.pvt == pvt; });
      },
      match);
}

bool PestDatabase::FindByImageCrc(uint32_t image_crc, PEST_MATCH* match) {
  if (!UsableKey(image_crc)) return false;
  uint32_t unused_offset = 0;
  // The image index only gates the lookup; the record is always found by walking.
  if (!image_.Probe(image_crc, &unused_offset)) return false;
  return Access(
      [image_crc](const uint8_t* data, size_t size, int32_t count, SignatureView* view) {
        return WalkFor(data, size, count, view,
                       [image_crc](const SignatureView& v) { return v.image_crc == image_crc; });
      },
      match);
}

bool PestDatabase::FindByName(const char* name, PEST_MATCH* match) {
  if (name == nullptr) return false;
  // No name index exists, so every name lookup reloads if needed and walks all the records.
  return Access(
      [name](const uint8_t* data, size_t size, int32_t count, SignatureView* view) {
        return WalkFor(data, size, count, view,
                       [name](const SignatureView& v) { return SameNameIgnoringCase(v.name, v.name_length, name); });
      },
      match);
}

bool PestDatabase::HasFileSize(uint32_t size) const {
  if (size == 0 || count_.load() == 0) return false;
  uint32_t unused_offset = 0;
  return size_.Probe(size, &unused_offset);
}

bool PestDatabase::MatchChecksums(uint32_t file_crc, uint32_t image_crc, PEST_MATCH* match) {
  if (count_.load() == 0) return false;
  // For example, file_crc 0x3333 misses and then finds the record whose pvt is ~0x3333. A usable
  // file checksum that misses both ways returns false without trying image_crc.
  if (UsableKey(file_crc)) return FindByPvt(file_crc, match) || FindByPvt(~file_crc, match);
  if (UsableKey(image_crc)) return FindByImageCrc(image_crc, match) || FindByImageCrc(~image_crc, match);
  return false;
}

void PestDatabase::EvictIfIdle() {
  const uint32_t last = last_use_.load();
  if (last == 0) return;
  // A lookup between this test and the lock does not save the records: the
  // next lookup simply reloads them.
  if (static_cast<int32_t>(port::TickCount() - last) <= static_cast<int32_t>(timing_.idle_ms)) return;
  std::lock_guard<std::mutex> lock(mutex_);
  DiscardLocked();
}

}  // namespace qx::engine
