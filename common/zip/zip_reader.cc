#include "common/zip/zip_reader.h"

#include <algorithm>
#include <memory>
#include <new>

#include "common/zip/zip_file_io.h"
#include "common/zip/zip_temp_file.h"
#include "ioapi.h"
#include "unzip.h"

namespace qx {
namespace {

// General-purpose flag bit 0: the entry is encrypted.
constexpr uLong kFlagEncrypted = 0x0001;
constexpr uLong kMethodStored = 0;
constexpr uLong kMethodDeflated = 8;
// The fixed part of a local header, before the name and the extra field.
constexpr uint64_t kLocalHeaderSize = 30;

// The end-of-central-directory record: signature, disk numbers, entry counts,
// directory size and offset, comment length; a comment may follow.
constexpr size_t kEndRecordSize = 22;
constexpr size_t kMaxCommentSize = 0xFFFF;
constexpr size_t kMaxNameSize = 0xFFFF;

// minizip cannot find an end record that starts at offset 0, which is where
// it stands in an archive without entries. Such a file, and only such a file,
// is recognised here: a bare end record with every count and offset 0 and a
// comment that fills the rest.
bool IsEmptyArchive(const zlib_filefunc64_def& f, const void* name) {
  voidpf stream = f.zopen64_file(f.opaque, name, ZLIB_FILEFUNC_MODE_READ | ZLIB_FILEFUNC_MODE_EXISTING);
  if (stream == nullptr) return false;
  // One byte more than the largest such file, to see a longer one.
  constexpr uLong kReadSize = kEndRecordSize + kMaxCommentSize + 1;
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kReadSize]);
  uint8_t* record = buffer.get();
  bool empty = false;
  if (record != nullptr && f.zseek64_file(f.opaque, stream, 0, ZLIB_FILEFUNC_SEEK_SET) == 0) {
    const uLong size = f.zread_file(f.opaque, stream, record, kReadSize);
    if (size >= kEndRecordSize && size <= kEndRecordSize + kMaxCommentSize) {
      const uint8_t kSignature[] = {'P', 'K', 5, 6};
      bool zeros = true;
      for (size_t i = 4; i < 20; ++i) zeros = zeros && record[i] == 0;
      const uint32_t comment = static_cast<uint32_t>(record[20]) | static_cast<uint32_t>(record[21]) << 8;
      empty = std::equal(kSignature, kSignature + 4, record) && zeros && comment == size - kEndRecordSize;
    }
  }
  f.zclose_file(f.opaque, stream);
  return empty;
}

}  // namespace

bool ZipReader::OpenWith(void* functions, const void* name, uint32_t max_entries) {
  auto* f = static_cast<zlib_filefunc64_def*>(functions);
  unzFile archive = unzOpen2_64(name, f);
  if (archive == nullptr) {
    empty_open_ = IsEmptyArchive(*f, name);
    return empty_open_;
  }
  archive_ = archive;
  try {
    IndexEntries(max_entries);
  } catch (const std::bad_alloc&) {
    // Keep the entries indexed so far; the rest stay out of reach.
  }
  return true;
}

bool ZipReader::Open(const std::string& path, uint32_t max_entries) {
  Close();
  for (auto mode : {zip_internal::OpenMode::kNormal, zip_internal::OpenMode::kReadOnly}) {
    zlib_filefunc64_def functions{};
    zip_internal::FillReadFunctions(mode, &functions);
    if (OpenWith(&functions, path.c_str(), max_entries)) {
      read_only_ = mode == zip_internal::OpenMode::kReadOnly;
      return true;
    }
  }
  return false;
}

bool ZipReader::Open(const ZipTempFile& file, uint32_t max_entries) {
  Close();
  if (!file.is_open()) return false;
  zlib_filefunc64_def functions{};
  zip_internal::FillHandleFunctions(&functions);
  const intptr_t handle = file.handle();
  return OpenWith(&functions, &handle, max_entries);
}

void ZipReader::Close() {
  if (entry_open_) CloseEntry();
  if (archive_ != nullptr) unzClose(static_cast<unzFile>(archive_));
  archive_ = nullptr;
  empty_open_ = false;
  read_only_ = false;
  entries_.clear();
}

void ZipReader::IndexEntries(uint32_t max_entries) {
  unzFile archive = static_cast<unzFile>(archive_);
  // Records are reached one after the other: each is found from the sizes
  // in the one before, so the first unreadable record ends the list.
  // One buffer for every name: names are at most 65535 bytes (a 16-bit
  // length field), so with one byte more minizip always ends them with a
  // zero and the information is read once per entry.
  std::vector<char> name(kMaxNameSize + 1, '\0');
  for (int rc = unzGoToFirstFile(archive); rc == UNZ_OK; rc = unzGoToNextFile(archive)) {
    if (max_entries > 0 && entries_.size() >= max_entries) break;
    unz_file_info64 info{};
    unz64_file_pos position{};
    if (unzGetCurrentFileInfo64(archive, &info, name.data(), static_cast<uLong>(name.size()), nullptr, 0, nullptr, 0) != UNZ_OK ||
        unzGetFilePos64(archive, &position) != UNZ_OK) {
      break;
    }
    Entry entry;
    entry.name.assign(name.data());  // up to the first zero byte
    std::replace(entry.name.begin(), entry.name.end(), '/', '\\');
    entry.uncompressed_size = info.uncompressed_size;
    entry.directory_offset = position.pos_in_zip_directory;
    entry.number = position.num_of_file;
    entry.encrypted = (info.flag & kFlagEncrypted) != 0;
    entry.method = static_cast<uint32_t>(info.compression_method);
    entry.name_length = static_cast<uint32_t>(info.size_filename);
    entries_.push_back(std::move(entry));
  }
}

bool ZipReader::EntryInfo(uint32_t index, std::string* stored_name, uint32_t* uncompressed_size) const {
  if (index >= entries_.size()) return false;
  const Entry& entry = entries_[index];
  if (stored_name != nullptr) *stored_name = entry.name;
  if (uncompressed_size != nullptr) {
    *uncompressed_size = static_cast<uint32_t>(std::min<uint64_t>(entry.uncompressed_size, 0xFFFFFFFFu));
  }
  return true;
}

uint64_t ZipReader::StatedSize(uint32_t index) const {
  return index < entries_.size() ? entries_[index].uncompressed_size : 0;
}

bool ZipReader::GoTo(uint32_t index) {
  if (index >= entries_.size() || archive_ == nullptr) return false;
  const Entry& entry = entries_[index];
  unz64_file_pos position{entry.directory_offset, entry.number};
  return unzGoToFilePos64(static_cast<unzFile>(archive_), &position) == UNZ_OK;
}

bool ZipReader::LocalHeaderOffset(uint32_t index, uint64_t* offset) {
  if (index >= entries_.size() || entry_open_) return false;
  Entry& entry = entries_[index];
  if (!entry.local_header_known) {
    // minizip keeps the header's offset to itself; opened raw (no inflating
    // set up) it tells where the data starts, and the header lies before
    // the data by its fixed part, the name (as long as the directory's, or
    // the open fails) and the local extra field.
    unzFile archive = static_cast<unzFile>(archive_);
    if (!GoTo(index) || unzOpenCurrentFile2(archive, nullptr, nullptr, 1) != UNZ_OK) return false;
    const uint64_t data = unzGetCurrentFileZStreamPos64(archive);
    const int extra = unzGetLocalExtrafield(archive, nullptr, 0);
    unzCloseCurrentFile(archive);
    const uint64_t before = kLocalHeaderSize + entry.name_length + static_cast<uint64_t>(extra < 0 ? 0 : extra);
    if (extra < 0 || data < before) return false;
    entry.local_header = data - before;
    entry.local_header_known = true;
  }
  if (offset != nullptr) *offset = entry.local_header;
  return true;
}

bool ZipReader::OpenEntry(uint32_t index) { return OpenEntryWith(index, nullptr); }

bool ZipReader::OpenEntryWith(uint32_t index, const char* password) {
  if (entry_open_) CloseEntry();
  if (index >= entries_.size()) return false;
  const Entry& entry = entries_[index];
  // Without a password minizip would hand back the encrypted bytes, and for
  // methods it cannot inflate it would hand back the raw compressed bytes:
  // refuse both before asking it.
  if (entry.encrypted && password == nullptr) return false;
  // minizip would treat a plain entry's first bytes as an encryption header.
  if (!entry.encrypted) password = nullptr;
  if (entry.method != kMethodStored && entry.method != kMethodDeflated) return false;
  if (!GoTo(index) || unzOpenCurrentFilePassword(static_cast<unzFile>(archive_), password) != UNZ_OK) return false;
  entry_open_ = true;
  return true;
}

int32_t ZipReader::ReadEntry(uint8_t* out, uint32_t n) {
  if (!entry_open_) return -1;
  // minizip takes an unsigned count and answers with an int.
  const unsigned ask = n > 0x7FFFFFFFu ? 0x7FFFFFFFu : n;
  const int got = unzReadCurrentFile(static_cast<unzFile>(archive_), out, ask);
  return got < 0 ? -1 : got;
}

bool ZipReader::EntryAtEnd() const {
  return entry_open_ && unzeof(static_cast<unzFile>(archive_)) == 1;
}

bool ZipReader::CloseEntry() {
  if (!entry_open_) return false;
  entry_open_ = false;
  unzFile archive = static_cast<unzFile>(archive_);
  const bool whole = unzeof(archive) == 1;
  // Closing checks the CRC, but only when the whole stated size was read.
  return unzCloseCurrentFile(archive) == UNZ_OK && whole;
}

template <typename Sink>
bool ZipReader::DrainEntry(uint64_t expected_size, Sink&& sink) {
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kWorkBufferSize]);
  bool ok = buffer != nullptr;
  uint64_t total = 0;
  while (ok) {
    // minizip never delivers more than the stated size, so `total` cannot
    // pass expected_size; a stream that ends early leaves it short.
    const int32_t n = ReadEntry(buffer.get(), kWorkBufferSize);
    if (n == 0) break;
    if (n < 0 || !sink(buffer.get(), static_cast<size_t>(n))) ok = false;
    total += static_cast<uint64_t>(n > 0 ? n : 0);
  }
  const bool intact = CloseEntry();
  return ok && total == expected_size && intact;
}

bool ZipReader::ExtractToMemory(uint32_t index, std::vector<uint8_t>* out, uint64_t limit) {
  return ExtractToMemoryWith(index, nullptr, out, limit);
}

bool ZipReader::ExtractToMemoryWithPassword(uint32_t index, const std::string& password, std::vector<uint8_t>* out,
                                            uint64_t limit) {
  return ExtractToMemoryWith(index, password.c_str(), out, limit);
}

bool ZipReader::ExtractToMemoryWith(uint32_t index, const char* password, std::vector<uint8_t>* out,
                                    uint64_t limit) {
  if (out == nullptr) return false;
  out->clear();
  if (index >= entries_.size() || entries_[index].uncompressed_size > limit || !OpenEntryWith(index, password)) {
    return false;
  }
  auto append = [out](const uint8_t* data, size_t n) {
    try {
      out->insert(out->end(), data, data + n);
      return true;
    } catch (const std::bad_alloc&) {
      return false;
    }
  };
  if (DrainEntry(entries_[index].uncompressed_size, append)) return true;
  out->clear();
  out->shrink_to_fit();
  return false;
}

bool ZipReader::ExtractToFile(uint32_t index, const std::string& dest_path, uint64_t limit) {
  if (index >= entries_.size() || entries_[index].uncompressed_size > limit || !OpenEntry(index)) return false;
  zip_internal::NewFile file;
  if (!file.Create(dest_path)) {
    CloseEntry();
    return false;
  }
  auto write = [&file](const uint8_t* data, size_t n) { return file.Write(data, n); };
  if (DrainEntry(entries_[index].uncompressed_size, write) && file.Close()) return true;
  file.CloseAndRemove();
  return false;
}

}  // namespace qx
