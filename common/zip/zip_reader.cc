#include "common/zip/zip_reader.h"

#include <algorithm>
#include <memory>
#include <new>

#include "common/zip/zip_file_io.h"
#include "ioapi.h"
#include "unzip.h"

namespace qx {
namespace {

// General-purpose flag bit 0: the entry is encrypted.
constexpr uLong kFlagEncrypted = 0x0001;
constexpr uLong kMethodStored = 0;
constexpr uLong kMethodDeflated = 8;

unzFile OpenWithMode(const std::string& path, zip_internal::OpenMode mode) {
  zlib_filefunc64_def functions{};
  zip_internal::FillReadFunctions(mode, &functions);
  return unzOpen2_64(path.c_str(), &functions);
}

// The end-of-central-directory record: signature, disk numbers, entry counts,
// directory size and offset, comment length; a comment may follow.
constexpr size_t kEndRecordSize = 22;
constexpr size_t kMaxCommentSize = 0xFFFF;
constexpr size_t kMaxNameSize = 0xFFFF;

// minizip cannot find an end record that starts at offset 0, which is where
// it stands in an archive without entries. Such a file, and only such a file,
// is recognised here: a bare end record with every count and offset 0 and a
// comment that fills the rest.
bool IsEmptyArchive(const std::string& path, zip_internal::OpenMode mode) {
  zlib_filefunc64_def f{};
  zip_internal::FillReadFunctions(mode, &f);
  voidpf stream = f.zopen64_file(f.opaque, path.c_str(), ZLIB_FILEFUNC_MODE_READ | ZLIB_FILEFUNC_MODE_EXISTING);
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

bool ZipReader::Open(const std::string& path) {
  Close();
  unzFile archive = OpenWithMode(path, zip_internal::OpenMode::kNormal);
  read_only_ = false;
  if (archive == nullptr) {
    archive = OpenWithMode(path, zip_internal::OpenMode::kReadOnly);
    read_only_ = true;
  }
  if (archive == nullptr) {
    read_only_ = false;
    for (auto mode : {zip_internal::OpenMode::kNormal, zip_internal::OpenMode::kReadOnly}) {
      if (IsEmptyArchive(path, mode)) {
        empty_open_ = true;
        read_only_ = mode == zip_internal::OpenMode::kReadOnly;
        return true;
      }
    }
    return false;
  }
  archive_ = archive;
  try {
    IndexEntries();
  } catch (const std::bad_alloc&) {
    // Keep the entries indexed so far; the rest stay out of reach.
  }
  return true;
}

void ZipReader::Close() {
  if (archive_ != nullptr) unzClose(static_cast<unzFile>(archive_));
  archive_ = nullptr;
  empty_open_ = false;
  read_only_ = false;
  entries_.clear();
}

void ZipReader::IndexEntries() {
  unzFile archive = static_cast<unzFile>(archive_);
  // Records are reached one after the other: each is found from the sizes
  // in the one before, so the first unreadable record ends the list.
  // One buffer for every name: names are at most 65535 bytes (a 16-bit
  // length field), so with one byte more minizip always ends them with a
  // zero and the information is read once per entry.
  std::vector<char> name(kMaxNameSize + 1, '\0');
  for (int rc = unzGoToFirstFile(archive); rc == UNZ_OK; rc = unzGoToNextFile(archive)) {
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

bool ZipReader::OpenEntry(uint32_t index, uint64_t limit) {
  if (index >= entries_.size()) return false;
  const Entry& entry = entries_[index];
  // Without a password minizip would hand back the encrypted bytes, and for
  // methods it cannot inflate it would hand back the raw compressed bytes:
  // refuse both before asking it.
  if (entry.encrypted) return false;
  if (entry.method != kMethodStored && entry.method != kMethodDeflated) return false;
  if (entry.uncompressed_size > limit) return false;
  unzFile archive = static_cast<unzFile>(archive_);
  unz64_file_pos position{entry.directory_offset, entry.number};
  if (unzGoToFilePos64(archive, &position) != UNZ_OK) return false;
  return unzOpenCurrentFile(archive) == UNZ_OK;
}

template <typename Sink>
bool ZipReader::DrainEntry(uint64_t expected_size, Sink&& sink) {
  unzFile archive = static_cast<unzFile>(archive_);
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kWorkBufferSize]);
  bool ok = buffer != nullptr;
  uint64_t total = 0;
  while (ok) {
    // minizip never delivers more than the stated size, so `total` cannot
    // pass expected_size; a stream that ends early leaves it short.
    const int n = unzReadCurrentFile(archive, buffer.get(), kWorkBufferSize);
    if (n == 0) break;
    if (n < 0 || !sink(buffer.get(), static_cast<size_t>(n))) ok = false;
    total += static_cast<uint64_t>(n > 0 ? n : 0);
  }
  // Closing checks the CRC, but only when the whole stated size was read.
  const int close_rc = unzCloseCurrentFile(archive);
  return ok && total == expected_size && close_rc == UNZ_OK;
}

bool ZipReader::ExtractToMemory(uint32_t index, std::vector<uint8_t>* out, uint64_t limit) {
  if (out == nullptr) return false;
  out->clear();
  if (!OpenEntry(index, limit)) return false;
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
  if (!OpenEntry(index, limit)) return false;
  zip_internal::NewFile file;
  if (!file.Create(dest_path)) {
    unzCloseCurrentFile(static_cast<unzFile>(archive_));
    return false;
  }
  auto write = [&file](const uint8_t* data, size_t n) { return file.Write(data, n); };
  if (DrainEntry(entries_[index].uncompressed_size, write) && file.Close()) return true;
  file.CloseAndRemove();
  return false;
}

}  // namespace qx
