#include "engine/scan/directory_walk.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "common/port/directory_search.h"
#include "common/port/file_system.h"
#include "engine/scan/archive_scan.h"
#include "engine/scan/identity_prefix.h"

namespace qx::engine {

namespace {

constexpr char kSep = port::kPathSeparator;

// Windows takes "/" as well as "\\" between folders; the walk has always
// taken "\\" on POSIX too.
bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Joins folder and name into *out, which keeps its room from one entry to
// the next; an empty folder part leaves the name alone.
const std::string& JoinInto(const std::string& folder, const std::string& name, std::string* out) {
  if (folder.empty()) {
    out->assign(name);
  } else {
    out->assign(folder).push_back(kSep);
    out->append(name);
  }
  return *out;
}

// An event about one object on disk. Built here rather than through
// EmitScanEvent, which makes a list of names: the walk sends one per file.
void Emit(ScanEnvironment& env, int32_t kind, int32_t reason, const std::string& path, int32_t user,
          const char* detail = nullptr) {
  const char* chain[1] = {path.c_str()};
  QX_SCAN_EVENT event{};
  event.kind = kind;
  event.reason = reason;
  event.user = user;
  event.chainLength = 1;
  event.chain = chain;
  event.detail = detail;
  env.ScanEvent(event);
}

void NotScanned(ScanEnvironment& env, int32_t reason, const std::string& path, const ScanCallbacks& callbacks,
                const char* detail = nullptr) {
  Emit(env, QX_EVENT_NOT_SCANNED, reason, path, callbacks.user, detail);
}

// Tells why a file could not be opened: not a regular file, or unreadable.
void OpenFailed(ScanEnvironment& env, const std::string& path, port::OpenError error,
                const ScanCallbacks& callbacks) {
  switch (error) {
    case port::OpenError::kNotRegular: NotScanned(env, QX_REASON_SPECIAL_FILE, path, callbacks); break;
    case port::OpenError::kNotFound:
      NotScanned(env, QX_REASON_UNREADABLE_FILE, path, callbacks, "gone before it could be opened");
      break;
    default: NotScanned(env, QX_REASON_UNREADABLE_FILE, path, callbacks, "cannot be opened"); break;
  }
}

// The size pre-filter of files on disk. A file of 4 GiB or more, whose size
// no 32-bit field can carry, is identified by its first bytes whatever the
// largest signature size: its lower 32 bits mean nothing.
bool WorthIdentifying(ScanEnvironment& env, uint64_t size) {
  return (size >> 32) != 0 || size <= env.LargestFileSize();
}

// A file whose open with read sharing only failed for a reason other than
// its type or its absence: on Windows most often another program holding
// it open for writing. It is opened again as the "PK" test alone opens it
// (read and write sharing): it cannot be identified, but it may still be an
// archive; anything else goes to the whole identification, which gives the
// answer for such a file.
PEST_INFORMATION* ScanHeldFile(ScanEnvironment& env, const std::string& path, const port::DirectoryEntry& entry,
                               const ScanCallbacks& callbacks, int32_t* count) {
  port::File file;
  port::OpenError error;
  if (!file.Open(path, port::Access::kRead, port::kShareRead | port::kShareWrite, port::Disposition::kOpenExisting,
                 &error)) {
    OpenFailed(env, path, error, callbacks);
    return nullptr;
  }
  uint8_t head[2] = {0, 0};
  bool read_failed = false;
  const size_t got = ReadPrefix(file, head, 2, &read_failed);
  uint64_t size = entry.size;
  const bool sized = entry.size_known || file.SizeAtOpen(&size);
  file.Close();
  if (read_failed) {
    NotScanned(env, QX_REASON_UNREADABLE_FILE, path, callbacks, "read error");
    return nullptr;
  }
  if (got == 2 && head[0] == 'P' && head[1] == 'K') {
    *count += ScanArchive(env, path, path, callbacks);
    return nullptr;
  }
  return sized && WorthIdentifying(env, size) ? env.ScanFile(path) : nullptr;
}

// One accepted regular file that is not excluded: archive scan or
// identification. One open serves the "PK" test, the identification and
// the archive scan: the one the identification needs (read sharing only),
// reading the prefix at once; an archive is read through it, so what is
// scanned is the file that was tested.
//
// The size that decides whether the file is identified is the listing's;
// a listing without sizes leaves it to the open's, which is the same size
// taken a moment later.
//
// folder: the descriptor of the listing the entry came from, through which
// the file is opened where the platform can (File::OpenInFolder); -1 opens
// by path.
PEST_INFORMATION* ScanAcceptedFile(ScanEnvironment& env, const std::string& path, const port::DirectoryEntry& entry,
                                   int folder, const ScanCallbacks& callbacks, int32_t* count) {
  port::File file;
  port::OpenError error;
  if (!file.OpenInFolder(folder, entry.name, path, port::kShareRead, &error)) {
    if (error == port::OpenError::kOther) return ScanHeldFile(env, path, entry, callbacks, count);
    OpenFailed(env, path, error, callbacks);
    return nullptr;
  }
  uint64_t size = 0;
  const bool size_read = file.SizeAtOpen(&size);
  const bool sized = size_read && size != 0;
  const bool identify = (entry.size_known || size_read) && WorthIdentifying(env, entry.size_known ? entry.size : size);
  uint8_t prefix[kIdentityPrefix] = {};
  // Two bytes decide the "PK" test; the prefix is read only when it will be
  // identified.
  const size_t wanted = identify && sized ? PrefixLength(size) : 2;
  bool read_failed = false;
  const size_t got = ReadPrefix(file, prefix, wanted, &read_failed);
  if (read_failed) {
    NotScanned(env, QX_REASON_UNREADABLE_FILE, path, callbacks, "read error");
    return nullptr;
  }
  if (got >= 2 && prefix[0] == 'P' && prefix[1] == 'K') {
    *count += ScanArchive(env, path, path, callbacks, &file);
    return nullptr;
  }
  file.Close();
  return identify && sized ? env.ScanOpenedFile(path, size, prefix) : nullptr;
}

// One accepted file: archive scan or identification, then the report.
// Excluded and special files are reported unidentified, each with its event.
// excluded: the exclusion list's answer for path, asked by the walk when it
// came to the file. Returns false when the callback asked to stop this
// folder.
bool ScanOneFile(ScanEnvironment& env, const std::string& path, const port::DirectoryEntry& entry, bool excluded,
                 int folder, const ScanCallbacks& callbacks, int32_t* count) {
  PEST_INFORMATION* info = nullptr;
  if (excluded) {
    Emit(env, QX_EVENT_EXCLUDED, 0, path, callbacks.user);
  } else if (entry.is_special) {
    NotScanned(env, QX_REASON_SPECIAL_FILE, path, callbacks);
  } else {
    info = ScanAcceptedFile(env, path, entry, folder, callbacks, count);
  }
  *count += 1;
  Emit(env, QX_EVENT_OBJECT, 0, path, callbacks.user);
  return callbacks.Report(path, info) != 0;
}

// --- reading ahead: files identified on worker threads ----------------------------

// Where the events of a scan are kept until their turn.
class EventRecorder {
 public:
  virtual void Record(const QX_SCAN_EVENT& event) = 0;

 protected:
  ~EventRecorder() = default;
};

// What the scan of one file sent, in order, kept until the file's turn: the
// events and the objects with their records. A record is used again for
// file after file: its items, their names and their texts keep their room,
// so a file's events cost no allocation once the first few files have been
// through it.
class RecordedFile : public ReportSink, public EventRecorder {
 public:
  struct Item {
    bool is_report = false;
    int32_t kind = 0;
    int32_t reason = 0;
    int32_t user = 0;
    std::vector<std::string> chain;  // an event's, or the reported object's
    bool has_detail = false;
    std::string detail;
    std::string path;                  // a report's
    PEST_INFORMATION* info = nullptr;  // a report's, owned until handed on
  };

  int32_t Take(const std::string& path, PEST_INFORMATION* info) override {
    Item& item = Next();
    item.is_report = true;
    item.path.assign(path);
    item.info = info;
    // Every object comes right after its own event: the report takes the
    // object's names from it.
    const Item* before = used_ >= 2 ? &items_[used_ - 2] : nullptr;
    if (before != nullptr && !before->is_report && before->kind == QX_EVENT_OBJECT) {
      item.chain = before->chain;
    } else {
      item.chain.clear();
    }
    return 1;  // the callback's answer comes when the file's turn comes
  }

  void Record(const QX_SCAN_EVENT& event) override {
    Item& item = Next();
    item.kind = event.kind;
    item.reason = event.reason;
    item.user = event.user;
    item.chain.resize(static_cast<size_t>(event.chainLength > 0 ? event.chainLength : 0));
    for (size_t i = 0; i < item.chain.size(); ++i) item.chain[i].assign(event.chain[i]);
    item.has_detail = event.detail != nullptr;
    if (item.has_detail) item.detail.assign(event.detail);
  }

  size_t size() const { return used_; }
  Item& operator[](size_t i) { return items_[i]; }
  // Forgets the items (their records must have been handed on or dropped).
  void Clear() { used_ = 0; }

 private:
  // The next item, emptied but keeping its room (its names are set by the
  // caller, which resizes them: the names that stay keep theirs).
  Item& Next() {
    if (used_ == items_.size()) items_.emplace_back();
    Item& item = items_[used_++];
    item.is_report = false;
    item.kind = item.reason = item.user = 0;
    item.has_detail = false;
    item.detail.clear();
    item.path.clear();
    item.info = nullptr;
    return item;
  }

  std::vector<Item> items_;
  size_t used_ = 0;
};

// The environment a worker scans one file in, and the walk sends its own
// events through while it reads ahead: everything goes to the walk's
// environment but the events, which wait in a record for their turn.
class RecordingEnvironment : public ScanEnvironment {
 public:
  RecordingEnvironment(ScanEnvironment& inner, EventRecorder* recorded) : inner_(inner), recorded_(recorded) {}

  bool Initialized() override { return inner_.Initialized(); }
  void ReloadExclusions() override { inner_.ReloadExclusions(); }
  bool IsExcluded(const std::string& path) override { return inner_.IsExcluded(path); }
  bool IsExcludedEntry(const std::string& path, const std::string& leaf_short, FolderMemo* folder) override {
    return inner_.IsExcludedEntry(path, leaf_short, folder);
  }
  bool AcceptsName(const std::string& name) override { return inner_.AcceptsName(name); }
  PEST_INFORMATION* ScanFile(const std::string& path) override { return inner_.ScanFile(path); }
  PEST_INFORMATION* ScanOpenedFile(const std::string& path, uint64_t size, const uint8_t* prefix) override {
    return inner_.ScanOpenedFile(path, size, prefix);
  }
  PEST_INFORMATION* ScanBuffer(const uint8_t* data, uint32_t length) override {
    return inner_.ScanBuffer(data, length);
  }
  bool SizeKnown(uint32_t size) override { return inner_.SizeKnown(size); }
  uint32_t LargestFileSize() override { return inner_.LargestFileSize(); }
  int32_t ScanMode() override { return inner_.ScanMode(); }
  void WaitWhilePaused() override { inner_.WaitWhilePaused(); }
  char* CopyText(const std::string& text) override { return inner_.CopyText(text); }
  void ScanEvent(const QX_SCAN_EVENT& event) override { recorded_->Record(event); }
  QX_SCAN_LIMITS ScanLimits() override { return inner_.ScanLimits(); }
  int32_t ScanWorkers() override { return 1; }
  void DropRecord(PEST_INFORMATION* info) override { inner_.DropRecord(info); }

 private:
  ScanEnvironment& inner_;
  EventRecorder* recorded_;
};

// Scans files ahead of their turn, on worker threads and on the walking
// thread while it waits. The walking thread queues, in walk order, the
// files it comes to, its own events and the ends of folders; it hands each
// file's events and objects on, in that order, on its own thread: the
// callbacks and the event handler see what one thread would have sent. At
// most kFilesPerThread items per thread are queued, which bounds the memory
// held by the records (each file's by the archive limits) and the folders
// held open for queued files.
class ReadAhead final : public EventRecorder {
 public:
  // Items queued at most per thread, and queued files that wake a worker.
  static constexpr size_t kFilesPerThread = 8;
  static constexpr size_t kWakeBatch = 4;

  // threads: the walking thread and threads - 1 workers.
  ReadAhead(ScanEnvironment& env, const ScanCallbacks& callbacks, int32_t threads)
      : env_(env), callbacks_(callbacks), window_(static_cast<size_t>(threads) * kFilesPerThread) {
    for (int32_t i = 1; i < threads; ++i) workers_.emplace_back([this] { Work(); });
  }

  ~ReadAhead() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stopping_ = true;
      todo_.clear();
    }
    wake_workers_.notify_all();
    for (std::thread& worker : workers_) worker.join();
    for (const std::shared_ptr<Job>& job : order_) Drop(*job);
  }

  bool Full() const { return order_.size() >= window_; }
  bool Empty() const { return order_.empty(); }

  // A file of the folder visit `serial`, whose listing is `search` (null: a
  // single file's). It is opened through the listing's descriptor, which the
  // job keeps open until the file has been handed on.
  void Queue(const std::string& path, const port::DirectoryEntry& entry, bool excluded,
             const std::shared_ptr<port::DirectorySearch>& search, uint64_t serial) {
    std::shared_ptr<Job> job = NewJob();
    job->path = path;
    job->entry = entry;
    job->excluded = excluded;
    job->search = search;
    job->folder = search != nullptr ? search->FolderDescriptor() : -1;
    job->serial = serial;
    bool wake = false;
    {
      std::lock_guard<std::mutex> hold(lock_);
      order_.push_back(job);
      todo_.push_back(job);
      // A sleeping worker is woken for a batch, not for every file: the
      // walking thread scans what it waits for itself, and each wake-up
      // costs a switch between threads.
      wake = idle_workers_ > 0 && todo_.size() >= kWakeBatch;
    }
    if (wake) wake_workers_.notify_one();
  }

  // An event of the walk's own, handed on in its turn.
  void Record(const QX_SCAN_EVENT& event) override {
    std::shared_ptr<Job> job = NewJob();
    job->recorded.Record(event);
    QueueDone(std::move(job));
  }

  // The end of the folder visit `serial`: a stop asked at one of its files
  // drops what was queued after that file up to here.
  void QueueFolderEnd(uint64_t serial) {
    std::shared_ptr<Job> job = NewJob();
    job->ends_folder = true;
    job->serial = serial;
    QueueDone(std::move(job));
  }

  // Waits for the first queued item, scanning queued files meanwhile, and
  // hands on what it holds. False when the callback asked to stop the folder
  // at a file's own object; *stopped is then that file's folder visit.
  bool DeliverFirst(int32_t* count, uint64_t* stopped) {
    std::shared_ptr<Job> job = order_.front();
    WaitFor(*job);
    {
      std::lock_guard<std::mutex> hold(lock_);
      order_.pop_front();
    }
    job->search.reset();  // its open is over
    if (job->failure) {
      Drop(*job);
      std::rethrow_exception(job->failure);
    }
    RecordedFile& items = job->recorded;
    bool go_on = true;
    // A stop asked at an archive's entry ends that archive's own list of
    // entries, as on one thread: what the scan went on to send from inside
    // it is skipped, the rest (the archive's own object, outer entries, the
    // file itself) is handed on.
    std::vector<std::string> stopped_archive;
    try {
      for (size_t i = 0; i < items.size(); ++i) {
        RecordedFile::Item& item = items[i];
        if (!stopped_archive.empty()) {
          if (InsideEntryList(item, stopped_archive)) continue;
          stopped_archive.clear();
        }
        if (item.is_report) {
          PEST_INFORMATION* info = item.info;
          item.info = nullptr;
          *count += 1;
          if (callbacks_.Report(item.path, info) == 0) {
            if (i + 1 == items.size()) {
              go_on = false;  // the file's own object: the folder ends
              *stopped = job->serial;
            } else if (item.chain.size() >= 2) {
              stopped_archive.assign(item.chain.begin(), item.chain.end() - 1);
            }
          }
          continue;
        }
        std::vector<const char*>& chain = event_chain_;
        chain.clear();
        for (const std::string& name : item.chain) chain.push_back(name.c_str());
        QX_SCAN_EVENT event{};
        event.kind = item.kind;
        event.reason = item.reason;
        event.user = item.user;
        event.chainLength = static_cast<int32_t>(chain.size());
        event.chain = chain.data();
        event.detail = item.has_detail ? item.detail.c_str() : nullptr;
        env_.ScanEvent(event);
      }
    } catch (...) {
      Drop(*job);
      throw;
    }
    Drop(*job);  // what was skipped
    Recycle(std::move(job));
    return go_on;
  }

  // Forgets what was queued of the folder visit `serial` and of its
  // subfolders: every item up to the folder's end, or every item when its
  // end is not queued yet; waits for the files being scanned. True when the
  // end was queued (the walk had left the folder).
  bool DropFolder(uint64_t serial) {
    size_t n = 0;
    bool ended = false;
    while (n < order_.size() && !ended) {
      const Job& job = *order_[n++];
      ended = job.ends_folder && job.serial == serial;
    }
    {
      std::lock_guard<std::mutex> hold(lock_);
      // What no thread has started is never started.
      for (size_t i = 0; i < n; ++i) {
        Job* job = order_[i].get();
        if (job->done || job->started) continue;
        job->done = true;
        todo_.erase(std::find_if(todo_.begin(), todo_.end(),
                                 [job](const std::shared_ptr<Job>& queued) { return queued.get() == job; }));
      }
    }
    for (size_t i = 0; i < n; ++i) {
      std::shared_ptr<Job> job = order_.front();
      {
        std::unique_lock<std::mutex> hold(lock_);
        walker_waiting_ = true;
        job_done_.wait(hold, [&] { return job->done; });
        walker_waiting_ = false;
        order_.pop_front();
      }
      job->search.reset();
      Drop(*job);
      Recycle(std::move(job));
    }
    return ended;
  }

 private:
  struct Job {
    std::string path;
    port::DirectoryEntry entry;
    bool excluded = false;
    std::shared_ptr<port::DirectorySearch> search;  // the listing the file is opened through
    int folder = -1;                                 // its descriptor
    uint64_t serial = 0;      // the file's folder visit, or the one that ends
    bool ends_folder = false;
    RecordedFile recorded;
    bool started = false;
    bool done = false;
    std::exception_ptr failure;
  };

  // A job to queue: one handed on before, emptied, or a new one. Walking
  // thread only.
  std::shared_ptr<Job> NewJob() {
    if (spare_.empty()) return std::make_shared<Job>();
    std::shared_ptr<Job> job = std::move(spare_.back());
    spare_.pop_back();
    return job;
  }

  // Keeps a job whose item was handed on (and its records handed on or
  // dropped) for a later one, with the room its path and record took; a
  // job still referred to elsewhere is let go. Walking thread only.
  void Recycle(std::shared_ptr<Job>&& job) {
    if (spare_.size() >= window_ || job.use_count() != 1) return;
    job->recorded.Clear();
    job->search.reset();
    job->folder = -1;
    job->ends_folder = false;
    job->started = false;
    job->done = false;
    job->failure = nullptr;
    spare_.push_back(std::move(job));
  }

  // Queues an item that needs no scan.
  void QueueDone(std::shared_ptr<Job>&& job) {
    job->done = true;
    std::lock_guard<std::mutex> hold(lock_);
    order_.push_back(std::move(job));
  }

  // Was item sent while the entries of the archive named by chain were
  // listed: an event or object inside it, or a limit that ended its list?
  static bool InsideEntryList(const RecordedFile::Item& item, const std::vector<std::string>& chain) {
    if (item.chain.size() < chain.size() || !std::equal(chain.begin(), chain.end(), item.chain.begin())) {
      return false;
    }
    if (item.chain.size() > chain.size()) return true;
    return !item.is_report && item.kind == QX_EVENT_NOT_SCANNED &&
           (item.reason == QX_REASON_FILE_COUNT_LIMIT || item.reason == QX_REASON_SCAN_SIZE_LIMIT);
  }

  void Drop(Job& job) {
    for (size_t i = 0; i < job.recorded.size(); ++i) {
      RecordedFile::Item& item = job.recorded[i];
      if (item.info != nullptr) env_.DropRecord(item.info);
      item.info = nullptr;
    }
  }

  // Takes the next file not yet started; null when there is none. Called
  // with lock_ held.
  std::shared_ptr<Job> TakeLocked() {
    if (todo_.empty()) return nullptr;
    std::shared_ptr<Job> job = std::move(todo_.front());
    todo_.pop_front();
    job->started = true;
    return job;
  }

  void Run(Job& job) {
    RecordingEnvironment recording(env_, &job.recorded);
    ScanCallbacks callbacks = callbacks_;
    callbacks.sink = &job.recorded;
    int32_t ignored = 0;
    try {
      ScanOneFile(recording, job.path, job.entry, job.excluded, job.folder, callbacks, &ignored);
    } catch (...) {
      job.failure = std::current_exception();
    }
  }

  // The walking thread: scans queued files itself (the one it waits for
  // first, when no worker has taken it) until `job` is done.
  void WaitFor(Job& job) {
    std::unique_lock<std::mutex> hold(lock_);
    while (!job.done) {
      std::shared_ptr<Job> next = TakeLocked();
      if (next == nullptr) {
        walker_waiting_ = true;
        job_done_.wait(hold, [&] { return job.done; });
        walker_waiting_ = false;
        break;
      }
      hold.unlock();
      Run(*next);
      hold.lock();
      next->done = true;
    }
  }

  void Work() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      std::shared_ptr<Job> job = TakeLocked();
      if (job == nullptr) {
        if (stopping_) return;
        ++idle_workers_;
        wake_workers_.wait(hold, [&] { return stopping_ || !todo_.empty(); });
        --idle_workers_;
        continue;
      }
      hold.unlock();
      Run(*job);
      hold.lock();
      job->done = true;
      if (walker_waiting_) job_done_.notify_one();
    }
  }

  ScanEnvironment& env_;
  const ScanCallbacks callbacks_;
  const size_t window_;
  std::mutex lock_;
  std::condition_variable wake_workers_;
  std::condition_variable job_done_;
  std::deque<std::shared_ptr<Job>> order_;  // walk order, not yet handed on
  std::deque<std::shared_ptr<Job>> todo_;   // files not yet started, in walk order
  int idle_workers_ = 0;
  bool walker_waiting_ = false;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
  std::vector<std::shared_ptr<Job>> spare_;  // jobs handed on, for the next items
  std::vector<const char*> event_chain_;     // an event's names while it is handed on
};

// A folder whose listing has been read whole. Its handle stays open while
// its entries are visited: its subfolders are opened through it, never
// through a link, so the walk stays inside the tree even when a folder is
// swapped for a link meanwhile. Natively it is closed while the walk is
// below it (see FolderWalk::Descend).
struct ListedFolder {
  std::string folder;  // the folder part that entry names are joined to
  // Null for a single file's folder. Shared with the queued files of the
  // folder, which are opened through its descriptor.
  std::shared_ptr<port::DirectorySearch> search;
  std::vector<port::DirectoryEntry> entries;
  size_t next = 0;
  uint64_t serial = 0;  // which visit of a folder this is
  // What the exclusion tests of its entries learnt of it.
  FolderMemo memo;
  // The walk went below it while files of it were queued: it is closed once
  // they have been handed on.
  bool close_later = false;
};

// The descriptor through which the listed folder's files are opened; -1
// opens them by path.
int FolderDescriptor(const ListedFolder& listed) {
  return listed.search != nullptr ? listed.search->FolderDescriptor() : -1;
}

// Reads the whole listing of folder into *listed: the folder at its path
// (parent null), or the subfolder `name` of parent. False when there is
// nothing to visit: the folder is gone (silently), is now a link (an event)
// or cannot be listed (an event). A listing that fails part-way keeps what
// was read, with an event.
bool ReadListing(ScanEnvironment& env, const std::string& folder, const ListedFolder* parent, const std::string& name,
                 const ScanCallbacks& callbacks, ListedFolder* listed) {
  listed->search = std::make_shared<port::DirectorySearch>();
  port::DirectorySearch& search = *listed->search;
  const bool open = parent == nullptr || parent->search == nullptr
                        ? search.OpenFolder(folder, port::ListedSizes::kOnDemand)
                        : search.OpenChildFolder(*parent->search, name, port::ListedSizes::kOnDemand);
  if (!open) {
    if (search.status() == port::SearchStatus::kFailed) {
      NotScanned(env, QX_REASON_UNREADABLE_FOLDER, folder, callbacks, "cannot be listed");
    } else if (search.status() == port::SearchStatus::kLink) {
      NotScanned(env, QX_REASON_LINK_NOT_FOLLOWED, folder, callbacks, "became a link while the walk went on");
    }
    return false;
  }
  listed->folder = folder;
  port::DirectoryEntry entry;
  while (search.Next(&entry)) {
    if (entry.name == "." || entry.name == "..") continue;
    listed->entries.push_back(std::move(entry));
  }
  if (search.status() == port::SearchStatus::kFailed) {
    NotScanned(env, QX_REASON_UNREADABLE_FOLDER, folder, callbacks, "listing failed part-way");
  }
  return true;
}

// The one file named by path, as a listing of one entry in its folder.
bool ReadSingle(const std::string& path, ListedFolder* listed) {
  const size_t sep = path.find_last_of("/\\");
  listed->folder = sep == std::string::npos ? std::string() : path.substr(0, sep);
  port::DirectorySearch search;
  if (!search.OpenSingle(path)) return false;
  port::DirectoryEntry entry;
  while (search.Next(&entry)) listed->entries.push_back(std::move(entry));
  return true;
}

// One walk: folders waiting to be visited, the innermost last. A folder is
// visited entry by entry in listing order; a subfolder is listed and
// visited when its entry comes, before the entries after it.
//
// On one thread each file is scanned when the walk comes to it. With more,
// the walk goes on ahead, through subfolders and out of finished folders,
// queuing files and its own events (ReadAhead) while the files queued
// before are scanned; it hands them on in order between its steps. Either
// way the walk's own work (listings, exclusion tests, folder events) stays
// on the calling thread, in order.
class FolderWalk {
 public:
  FolderWalk(ScanEnvironment& env, const ScanCallbacks& callbacks)
      : env_(env), callbacks_(callbacks), events_(&env) {}

  int32_t Run(const std::string& given) {
    env_.ReloadExclusions();
    if (!env_.Initialized()) return -1;

    std::string path = given;
    if (!path.empty() && IsSeparator(path.back())) path.pop_back();
    if (path.size() > kMaxWalkPath) {
      NotScanned(env_, QX_REASON_PATH_TOO_LONG, path, callbacks_);
      return 0;
    }
    pending_.resize(1);
    port::PathAttributes attributes;
    const bool readable = port::GetPathAttributes(path, &attributes);
    const bool listed = !readable || attributes.is_directory
                            ? ReadListing(env_, path, nullptr, std::string(), callbacks_, &pending_.back())
                            : ReadSingle(path, &pending_.back());
    if (!listed) return 0;
    pending_.back().serial = ++serials_;

    const int32_t threads = env_.ScanWorkers();
    if (threads <= 1) {
      while (!pending_.empty()) {
        // A stop asked by the callback ends this folder only.
        if (!VisitNext()) FinishFolder();
      }
      return count_;
    }
    ahead_.reset(new ReadAhead(env_, callbacks_, threads));
    queued_events_.reset(new RecordingEnvironment(env_, ahead_.get()));
    events_ = queued_events_.get();
    while (!pending_.empty() || !ahead_->Empty()) {
      while (!pending_.empty() && !ahead_->Full()) VisitNext();
      if (ahead_->Empty()) continue;
      uint64_t stopped = 0;
      if (!ahead_->DeliverFirst(&count_, &stopped)) StopFolder(stopped);
      CloseHandedOnFolders();
    }
    return count_;
  }

 private:
  // Visits the next entry of the innermost folder, or finishes the folder
  // after its last. False when the callback asked to stop the folder at the
  // file just scanned (one thread).
  bool VisitNext() {
    ListedFolder& current = pending_.back();
    if (current.next == current.entries.size()) {
      FinishFolder();
      return true;
    }
    const port::DirectoryEntry& entry = current.entries[current.next++];
    env_.WaitWhilePaused();
    if (entry.is_folder_link) {
      const std::string& full = JoinInto(current.folder, entry.name, &entry_path_);
      if (IsExcludedEntry(current, entry, full)) {
        Emit(*events_, QX_EVENT_EXCLUDED, 0, full, callbacks_.user);
      } else {
        NotScanned(*events_, QX_REASON_LINK_NOT_FOLLOWED, full, callbacks_, "a link or junction to a folder");
      }
      return true;
    }
    if (entry.is_directory) {
      const std::string& full = JoinInto(current.folder, entry.name, &entry_path_);
      if (full.size() > kMaxWalkPath) {
        NotScanned(*events_, QX_REASON_PATH_TOO_LONG, full, callbacks_);
      } else if (IsExcludedEntry(current, entry, full)) {
        Emit(*events_, QX_EVENT_EXCLUDED, 0, full, callbacks_.user);
      } else {
        // Each folder visited starts from the exclusion list as it is now.
        env_.ReloadExclusions();
        ListedFolder sub;
        if (env_.Initialized() && ReadListing(*events_, full, &current, entry.name, callbacks_, &sub)) {
          sub.serial = ++serials_;
          // Its short form is its parent's and its own short name.
          if (current.memo.known) {
            sub.memo.prefix = current.memo.prefix + kSep + ShortLeaf(entry);
            sub.memo.known = true;
          }
          Descend(current);
          pending_.push_back(std::move(sub));
        }
      }
      return true;
    }
    if (!env_.AcceptsName(entry.name)) return true;
    const std::string& full = JoinInto(current.folder, entry.name, &entry_path_);
    if (full.size() > kMaxWalkPath) {
      NotScanned(*events_, QX_REASON_PATH_TOO_LONG, full, callbacks_);
      return true;
    }
    const bool excluded = IsExcludedEntry(current, entry, full);
    if (ahead_ != nullptr) {
      ahead_->Queue(full, entry, excluded, current.search, current.serial);
      return true;
    }
    return ScanOneFile(env_, full, entry, excluded, FolderDescriptor(current), callbacks_, &count_);
  }

  // The exclusion test of an entry of `current`, at `full`.
  bool IsExcludedEntry(ListedFolder& current, const port::DirectoryEntry& entry, const std::string& full) {
    return env_.IsExcludedEntry(full, ShortLeaf(entry), &current.memo);
  }
  static const std::string& ShortLeaf(const port::DirectoryEntry& entry) {
    return entry.short_name.empty() ? entry.name : entry.short_name;
  }

  // The walk goes below `current`: natively its handle is closed meanwhile,
  // so that one handle per level is open however deep the walk goes - at
  // once, or when the files of it still queued have been handed on.
  void Descend(ListedFolder& current) {
    if (current.search == nullptr) return;
    if (current.search.use_count() == 1) {
      current.search->Suspend();
    } else {
      current.close_later = true;
      close_later_.push_back(pending_.size() - 1);
    }
  }

  // Closes the folders left open for their queued files (Descend) once those
  // are handed on.
  void CloseHandedOnFolders() {
    for (size_t i = 0; i < close_later_.size();) {
      const size_t level = close_later_[i];
      ListedFolder* folder = level + 1 < pending_.size() ? &pending_[level] : nullptr;
      if (folder != nullptr && folder->close_later && folder->search.use_count() != 1) {
        ++i;
        continue;
      }
      if (folder != nullptr && folder->close_later) {
        folder->search->Suspend();
        folder->close_later = false;
      }
      close_later_[i] = close_later_.back();
      close_later_.pop_back();
    }
  }

  // Ends the innermost folder and takes its parent's handle back through
  // it. A parent that is not where it was (the folder just finished was
  // moved meanwhile) is not visited further, and told.
  void FinishFolder() {
    ListedFolder done = std::move(pending_.back());
    pending_.pop_back();
    if (ahead_ != nullptr) ahead_->QueueFolderEnd(done.serial);
    if (pending_.empty()) return;
    ListedFolder& parent = pending_.back();
    parent.close_later = false;  // the walk is in it again
    if (parent.search != nullptr && done.search != nullptr && !parent.search->Resume(*done.search) &&
        parent.next < parent.entries.size()) {
      NotScanned(*events_, QX_REASON_UNREADABLE_FOLDER, parent.folder, callbacks_,
                 "moved while the walk was below it; the rest of it was not visited");
      parent.next = parent.entries.size();
    }
  }

  // The callback asked to stop the folder visit `serial` at one of its
  // files (read ahead): what the walk queued after that file inside the
  // folder is dropped, and if the walk is still inside it, the walk leaves
  // it and the subfolders it has gone into, as one thread would have.
  void StopFolder(uint64_t serial) {
    if (ahead_->DropFolder(serial)) return;
    size_t level = pending_.size();
    while (level > 0 && pending_[level - 1].serial != serial) --level;
    if (level == 0) return;  // not below it: nothing to leave
    for (size_t i = level - 1; i < pending_.size(); ++i) pending_[i].next = pending_[i].entries.size();
    while (pending_.size() >= level) FinishFolder();
  }

  ScanEnvironment& env_;
  const ScanCallbacks& callbacks_;
  std::vector<ListedFolder> pending_;
  uint64_t serials_ = 0;
  std::vector<size_t> close_later_;  // levels of pending_ with close_later set
  int32_t count_ = 0;
  std::string entry_path_;  // the path of the entry being visited (JoinInto)
  // Declared after pending_, so destroyed before it: no worker opens a file
  // once the folders are gone.
  std::unique_ptr<ReadAhead> ahead_;
  std::unique_ptr<RecordingEnvironment> queued_events_;
  ScanEnvironment* events_;  // where the walk's own events go
};

}  // namespace

bool StartsWithPk(const std::string& path) {
  port::File file;
  if (!file.Open(path, port::Access::kRead, port::kShareRead | port::kShareWrite, port::Disposition::kOpenExisting)) {
    return false;
  }
  unsigned char head[2] = {0, 0};
  return file.Read(head, 2) == 2 && head[0] == 'P' && head[1] == 'K';
}

int32_t WalkPath(ScanEnvironment& env, const std::string& path, const ScanCallbacks& callbacks) {
  return FolderWalk(env, callbacks).Run(path);
}

}  // namespace qx::engine
