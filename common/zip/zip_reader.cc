#include "common/zip/zip_reader.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

#include "common/base/crc32.h"
#include "common/zip/zip_directory.h"
#include "common/zip/zip_file_io.h"
#include "common/zip/zip_temp_file.h"
#include "ioapi.h"

namespace qx {

using zip_internal::ArchiveBytes;
using zip_internal::CentralRecord;
using zip_internal::LocalRecord;

namespace {

// The traditional encryption puts 12 bytes before the data.
constexpr uint32_t kEncryptionHeaderSize = 12;

// An archive opened through minizip's file functions (the platform's open
// modes and scratch-file handles live there), read at explicit offsets.
class FunctionBytes final : public ArchiveBytes {
 public:
  FunctionBytes(const zlib_filefunc64_def& f, voidpf stream) : f_(f), stream_(stream) {}
  ~FunctionBytes() override { f_.zclose_file(f_.opaque, stream_); }

  bool TakeSize() {
    if (f_.zseek64_file(f_.opaque, stream_, 0, ZLIB_FILEFUNC_SEEK_END) != 0) return false;
    size_ = f_.ztell64_file(f_.opaque, stream_);
    return size_ != static_cast<uint64_t>(-1);
  }
  int64_t ReadAt(uint64_t offset, uint8_t* out, uint32_t n) override {
    if (f_.zseek64_file(f_.opaque, stream_, offset, ZLIB_FILEFUNC_SEEK_SET) != 0) return -1;
    const uLong got = f_.zread_file(f_.opaque, stream_, out, n);
    if (got < n && f_.zerror_file(f_.opaque, stream_) != 0) return -1;
    return static_cast<int64_t>(got);
  }
  uint64_t size() const override { return size_; }
  const uint8_t* View(uint64_t offset, uint64_t n) override { return zip_internal::StreamView(stream_, offset, n); }

 private:
  zlib_filefunc64_def f_;
  voidpf stream_;
  uint64_t size_ = 0;
};

// The keys of the traditional PKWARE encryption.
class Decrypter {
 public:
  explicit Decrypter(const char* password) {
    for (const char* p = password; *p != '\0'; ++p) Update(static_cast<uint8_t>(*p));
  }
  uint8_t Decrypt(uint8_t c) {
    const uint32_t temp = (keys_[2] & 0xFFFF) | 2;
    const uint8_t plain = c ^ static_cast<uint8_t>((temp * (temp ^ 1)) >> 8);
    Update(plain);
    return plain;
  }

 private:
  void Update(uint8_t c) {
    keys_[0] = Crc32Update(keys_[0], &c, 1);
    keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1;
    const uint8_t high = static_cast<uint8_t>(keys_[1] >> 24);
    keys_[2] = Crc32Update(keys_[2], &high, 1);
  }
  uint32_t keys_[3] = {305419896u, 591751049u, 878082192u};
};

}  // namespace

// The entry being read: where its data lies and how it is turned into
// content.
struct ZipReader::Reading {
  ~Reading() {
    if (inflating) inflateEnd(&stream);
  }

  uint64_t input = 0;      // next byte of data to read from the file
  uint64_t input_end = 0;  // where the data must end
  bool deflated = false;
  bool inflating = false;  // stream is set up
  z_stream stream{};
  std::unique_ptr<Decrypter> decrypter;
  std::unique_ptr<uint8_t[]> buffer;  // input read but not yet consumed
  // The content inflated whole when the entry was opened (in the whole-entry
  // decoder's output buffer), and how much of it has been delivered.
  const uint8_t* whole = nullptr;
  size_t whole_size = 0;
  size_t whole_taken = 0;
  bool ended = false;
  bool failed = false;
  uint64_t produced = 0;
  uint32_t crc = kCrc32Init;
  uint64_t stated_size = 0;
  uint32_t stated_crc = 0;
};

// The whole-entry decoder and its two buffers, kept from entry to entry of
// the archive and, through the pool below, from archive to archive: they
// only grow, and never past the whole-entry limit (plus one byte of output).
struct ZipReader::WholeDecoder {
  // A buffer of at least `need` bytes, or null when it cannot be had.
  struct Buffer {
    uint8_t* Room(size_t need) {
      if (need > size) {
        constexpr size_t kStep = 16 * 1024;
        const size_t grown = need <= SIZE_MAX - kStep ? (need + kStep - 1) / kStep * kStep : need;
        Release();
        data.reset(new (std::nothrow) uint8_t[grown]);
        if (data == nullptr) return nullptr;
        size = grown;
      }
      return data.get();
    }
    void Release() {
      data.reset();
      size = 0;
    }
    std::unique_ptr<uint8_t[]> data;
    size_t size = 0;
  };

  WholeDecoder() : decompressor(libdeflate_alloc_decompressor()) {}
  ~WholeDecoder() {
    if (decompressor != nullptr) libdeflate_free_decompressor(decompressor);
  }
  WholeDecoder(const WholeDecoder&) = delete;
  WholeDecoder& operator=(const WholeDecoder&) = delete;
  libdeflate_decompressor* decompressor;
  Buffer in;   // the compressed data
  Buffer out;  // the content of the entry open now
};

// Decoders of closed readers, for the next ones: a folder scan opens
// archive after archive, and making the decoder and its buffers anew for
// each (or keeping them in each reader only) costs more than a small
// archive's entries. What the pool keeps is bounded: a few decoders, each
// with buffers of at most kKeptBuffer bytes.
struct ZipReader::DecoderPool {
  static constexpr size_t kKeptDecoders = 4;
  static constexpr size_t kKeptBuffer = 256 * 1024;
  std::mutex lock;
  std::vector<std::unique_ptr<WholeDecoder>> kept;
};

ZipReader::DecoderPool& ZipReader::Pool() {
  // Destroyed with the other static objects of the program or library, so
  // unloading the library frees what the pool keeps.
  static DecoderPool pool;
  return pool;
}

std::unique_ptr<ZipReader::WholeDecoder> ZipReader::TakeDecoder() {
  DecoderPool& pool = Pool();
  {
    std::lock_guard<std::mutex> hold(pool.lock);
    if (!pool.kept.empty()) {
      std::unique_ptr<WholeDecoder> decoder = std::move(pool.kept.back());
      pool.kept.pop_back();
      return decoder;
    }
  }
  return std::unique_ptr<WholeDecoder>(new (std::nothrow) WholeDecoder);
}

void ZipReader::GiveBackDecoder(std::unique_ptr<WholeDecoder> decoder) {
  if (decoder->decompressor == nullptr) return;
  if (decoder->in.size > DecoderPool::kKeptBuffer) decoder->in.Release();
  if (decoder->out.size > DecoderPool::kKeptBuffer) decoder->out.Release();
  DecoderPool& pool = Pool();
  std::lock_guard<std::mutex> hold(pool.lock);
  if (pool.kept.size() < DecoderPool::kKeptDecoders) pool.kept.push_back(std::move(decoder));
}

ZipReader::ZipReader() = default;
ZipReader::~ZipReader() { Close(); }

bool ZipReader::OpenWith(void* functions, const void* name, uint32_t max_entries) {
  auto* f = static_cast<zlib_filefunc64_def*>(functions);
  voidpf stream = f->zopen64_file(f->opaque, name, ZLIB_FILEFUNC_MODE_READ | ZLIB_FILEFUNC_MODE_EXISTING);
  if (stream == nullptr) return false;
  std::unique_ptr<FunctionBytes> bytes(new (std::nothrow) FunctionBytes(*f, stream));
  if (bytes == nullptr) {
    f->zclose_file(f->opaque, stream);
    return false;
  }
  zip_internal::Directory directory;
  try {
    if (!bytes->TakeSize() || !zip_internal::ReadDirectory(*bytes, max_entries, &directory)) return false;
    entries_.reserve(directory.records.size());
    for (CentralRecord& record : directory.records) {
      Entry entry;
      entry.name = record.name;
      std::replace(entry.name.begin(), entry.name.end(), '/', '\\');
      entry.central = std::move(record);
      entries_.push_back(std::move(entry));
    }
  } catch (const std::bad_alloc&) {
    // Keep the entries listed so far; the rest stay out of reach, and say so.
    directory.problem = "out of memory while reading the directory";
  }
  directory_problem_ = directory.problem;
  file_ = std::move(bytes);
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
    entries_.clear();
  }
  return false;
}

bool ZipReader::Open(const ZipTempFile& file, uint32_t max_entries) {
  Close();
  if (!file.is_open()) return false;
  return OpenBorrowed(file.handle(), max_entries);
}

bool ZipReader::OpenBorrowed(intptr_t handle, uint32_t max_entries) {
  Close();
  zlib_filefunc64_def functions{};
  zip_internal::FillHandleFunctions(&functions);
  if (OpenWith(&functions, &handle, max_entries)) return true;
  entries_.clear();
  return false;
}

void ZipReader::ReleaseEntryMemory() {
  // The open entry's content may live in the decoder's buffer.
  if (reading_ != nullptr && reading_->whole != nullptr) return;
  if (whole_decoder_ != nullptr) GiveBackDecoder(std::move(whole_decoder_));
}

void ZipReader::Close() {
  reading_.reset();
  if (whole_decoder_ != nullptr) GiveBackDecoder(std::move(whole_decoder_));
  file_.reset();
  read_only_ = false;
  entries_.clear();
  directory_problem_.clear();
}

bool ZipReader::EntryInfo(uint32_t index, std::string* stored_name, uint32_t* uncompressed_size) const {
  if (index >= entries_.size()) return false;
  const Entry& entry = entries_[index];
  if (stored_name != nullptr) *stored_name = entry.name;
  if (uncompressed_size != nullptr) {
    *uncompressed_size = static_cast<uint32_t>(std::min<uint64_t>(entry.central.uncompressed_size, 0xFFFFFFFFu));
  }
  return true;
}

uint64_t ZipReader::StatedSize(uint32_t index) const {
  return index < entries_.size() ? entries_[index].central.uncompressed_size : 0;
}

bool ZipReader::IsEncrypted(uint32_t index) const {
  return index < entries_.size() && (entries_[index].central.flags & zip_internal::kFlagEncrypted) != 0;
}

bool ZipReader::LocalHeaderOffset(uint32_t index, uint64_t* offset) const {
  if (index >= entries_.size()) return false;
  if (offset != nullptr) *offset = entries_[index].central.local_header;
  return true;
}

bool ZipReader::LoadLocal(uint32_t index) {
  Entry& entry = entries_[index];
  if (!entry.local_read) {
    entry.local_ok = zip_internal::ReadLocalHeader(*file_, entry.central.local_header, &entry.local);
    entry.local_read = true;
  }
  return entry.local_ok;
}

bool ZipReader::LocalInfo(uint32_t index, std::string* local_name, std::string* differs) {
  if (index >= entries_.size() || file_ == nullptr || !LoadLocal(index)) return false;
  const Entry& entry = entries_[index];
  if (local_name != nullptr) {
    *local_name = entry.local.name;
    std::replace(local_name->begin(), local_name->end(), '/', '\\');
  }
  if (differs != nullptr) *differs = zip_internal::CompareHeaders(entry.central, entry.local);
  return true;
}

bool ZipReader::OpenEntry(uint32_t index) { return OpenEntryWith(index, nullptr); }

bool ZipReader::OpenEntryForPrefix(uint32_t index) { return OpenEntryWith(index, nullptr, false); }

bool ZipReader::OpenEntryWith(uint32_t index, const char* password, bool whole) {
  reading_.reset();
  if (index >= entries_.size() || file_ == nullptr || !LoadLocal(index)) return false;
  const Entry& entry = entries_[index];
  const LocalRecord& local = entry.local;
  const bool encrypted = ((local.flags | entry.central.flags) & zip_internal::kFlagEncrypted) != 0;
  if (encrypted && password == nullptr) return false;
  if (local.method != zip_internal::kMethodStored && local.method != zip_internal::kMethodDeflated) return false;

  std::unique_ptr<Reading> r(new (std::nothrow) Reading);
  if (r == nullptr) return false;
  r->stated_size = entry.central.uncompressed_size;
  r->stated_crc = entry.central.crc;
  r->input = local.data;
  r->deflated = local.method == zip_internal::kMethodDeflated;
  // Stored data is as long as the local header says, or the directory when
  // the header defers its sizes; a deflate stream ends by itself and may
  // use whatever the file holds.
  const bool deferred = (local.flags & zip_internal::kFlagDataDescriptor) != 0 && local.compressed_size == 0;
  const uint64_t stored = deferred ? entry.central.compressed_size : local.compressed_size;
  const uint64_t file_end = file_->size();
  r->input_end = r->deflated ? file_end : std::min(file_end, local.data + std::min(stored, file_end));
  if (r->input > r->input_end) return false;

  if (encrypted) {
    // The last header byte repeats the CRC's high byte, or the time's when
    // the CRC comes after the data: a wrong password is refused here, before
    // anything is inflated (255 in 256 of them).
    uint8_t header[kEncryptionHeaderSize];
    if (r->input_end - r->input < kEncryptionHeaderSize ||
        !file_->ReadExact(r->input, header, kEncryptionHeaderSize)) {
      return false;
    }
    r->decrypter.reset(new (std::nothrow) Decrypter(password));
    if (r->decrypter == nullptr) return false;
    for (uint8_t& b : header) b = r->decrypter->Decrypt(b);
    const bool time_check = (local.flags & zip_internal::kFlagDataDescriptor) != 0;
    const uint8_t check = time_check ? static_cast<uint8_t>(local.mod_time >> 8) : static_cast<uint8_t>(local.crc >> 24);
    if (header[kEncryptionHeaderSize - 1] != check) return false;
    r->input += kEncryptionHeaderSize;
  }
  if (!encrypted) {
    if (r->deflated) {
      // Small content costs less inflated whole, in one call of the faster
      // decoder, than read piece by piece, even when only its start is
      // wanted.
      if (whole || r->stated_size <= kSmallEntrySize) InflateWhole(r.get(), stored);
    } else if (read_in_place_ && r->input_end - r->input == stored) {
      // Stored data that the file holds whole and in memory already is
      // read where it lies.
      r->whole = file_->View(r->input, stored);
      if (r->whole != nullptr) {
        r->whole_size = static_cast<size_t>(stored);
        r->input = r->input_end;
        if (stored == 0) r->ended = true;
      }
    }
  }
  if (r->whole == nullptr) {
    if (r->deflated) {
      if (inflateInit2(&r->stream, -MAX_WBITS) != Z_OK) return false;
      r->inflating = true;
      // Data in memory already is inflated where it lies; the file's end
      // bounds it, as it bounds every read.
      if (!encrypted && read_in_place_) {
        const uint8_t* data = file_->View(r->input, r->input_end - r->input);
        if (data != nullptr && r->input_end - r->input <= UINT32_MAX) {
          r->stream.next_in = const_cast<uint8_t*>(data);
          r->stream.avail_in = static_cast<uInt>(r->input_end - r->input);
          r->input = r->input_end;
        }
      }
    }
    // Else read piece by piece, through a buffer of its own.
    if (r->stream.avail_in == 0) {
      r->buffer.reset(new (std::nothrow) uint8_t[kWorkBufferSize]);
      if (r->buffer == nullptr) return false;
    }
  }
  reading_ = std::move(r);
  return true;
}

void ZipReader::InflateWhole(Reading* r, uint64_t stated_compressed) {
  // Only an entry whose stated sizes fit, and whose stated data the file
  // holds: anything else is left to the piecewise reading, which finds out
  // what the data really holds.
  if (r->stated_size > whole_entry_limit_ || stated_compressed == 0 || stated_compressed > whole_entry_limit_ ||
      stated_compressed > r->input_end - r->input) {
    return;
  }
  if (whole_decoder_ == nullptr) whole_decoder_ = TakeDecoder();
  if (whole_decoder_ == nullptr || whole_decoder_->decompressor == nullptr) return;
  const size_t in_size = static_cast<size_t>(stated_compressed);
  // The compressed data is used where it lies when the file is in memory
  // already, else read into the decoder's input buffer.
  const uint8_t* in = read_in_place_ ? file_->View(r->input, in_size) : nullptr;
  if (in == nullptr) {
    uint8_t* room_in = whole_decoder_->in.Room(in_size);
    if (room_in == nullptr || !file_->ReadExact(r->input, room_in, static_cast<uint32_t>(in_size))) return;
    in = room_in;
  }
  // One byte more than stated: content longer than its stated size does not
  // fit, and goes the piecewise way.
  const size_t room = static_cast<size_t>(r->stated_size) + 1;
  uint8_t* out = whole_decoder_->out.Room(room);
  if (out == nullptr) return;
  size_t in_used = 0;
  size_t produced = 0;
  // Data that ends before its stream does, is damaged, or holds more than
  // the room fails here; the piecewise reading then gives what it gave
  // before (the content up to the damage, then the error).
  if (libdeflate_deflate_decompress_ex(whole_decoder_->decompressor, in, in_size, out, room, &in_used, &produced) !=
          LIBDEFLATE_SUCCESS ||
      produced == room) {
    return;
  }
  r->input += in_used;
  r->whole = out;
  r->whole_size = produced;
}

int32_t ZipReader::ReadEntry(uint8_t* out, uint32_t n) {
  Reading* r = reading_.get();
  if (r == nullptr || r->failed) return -1;
  if (r->ended || n == 0) return 0;
  n = std::min<uint32_t>(n, 0x7FFFFFFFu);
  auto refill = [&](uint32_t want) -> int64_t {
    const uint32_t ask = static_cast<uint32_t>(std::min<uint64_t>(want, r->input_end - r->input));
    if (ask == 0) return 0;
    const int64_t got = file_->ReadAt(r->input, r->buffer.get(), ask);
    if (got <= 0) return got < 0 ? -1 : 0;
    if (r->decrypter != nullptr) {
      for (int64_t i = 0; i < got; ++i) r->buffer[i] = r->decrypter->Decrypt(r->buffer[i]);
    }
    r->input += static_cast<uint64_t>(got);
    return got;
  };
  uint32_t done = 0;
  if (r->whole != nullptr) {
    done = static_cast<uint32_t>(std::min<size_t>(n, r->whole_size - r->whole_taken));
    std::copy(r->whole + r->whole_taken, r->whole + r->whole_taken + done, out);
    r->whole_taken += done;
    if (r->whole_taken == r->whole_size) r->ended = true;
    if (done == 0) return 0;
  } else if (!r->deflated) {
    while (done < n) {
      const int64_t got = refill(std::min(n - done, kWorkBufferSize));
      if (got < 0) {
        r->failed = true;
        return -1;
      }
      if (got == 0) break;
      std::copy(r->buffer.get(), r->buffer.get() + got, out + done);
      done += static_cast<uint32_t>(got);
    }
    // Stored data that stops short of its length is cut.
    if (done < n) {
      if (r->input < r->input_end) {
        r->failed = true;
        return done > 0 ? static_cast<int32_t>(done) : -1;
      }
      r->ended = true;
    }
  } else {
    r->stream.next_out = out;
    r->stream.avail_out = n;
    while (r->stream.avail_out > 0) {
      if (r->stream.avail_in == 0) {
        const int64_t got = refill(kWorkBufferSize);
        if (got <= 0) {  // the file ended (or failed) before the stream did
          r->failed = true;
          break;
        }
        r->stream.next_in = r->buffer.get();
        r->stream.avail_in = static_cast<uInt>(got);
      }
      const int rc = inflate(&r->stream, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) {
        r->ended = true;
        break;
      }
      if (rc != Z_OK) {
        r->failed = true;
        break;
      }
    }
    done = n - r->stream.avail_out;
    if (r->failed && done == 0) return -1;
  }
  r->crc = Crc32Update(r->crc, out, done);
  r->produced += done;
  return static_cast<int32_t>(done);
}

int32_t ZipReader::SkipEntry(uint32_t n, uint8_t* scratch, uint32_t scratch_size) {
  Reading* r = reading_.get();
  if (r == nullptr || r->whole == nullptr || r->failed) return ReadEntry(scratch, std::min(n, scratch_size));
  // In memory already: only the count and the CRC move on.
  if (r->ended || n == 0) return 0;
  n = std::min<uint32_t>(n, 0x7FFFFFFFu);
  const uint32_t done = static_cast<uint32_t>(std::min<size_t>(n, r->whole_size - r->whole_taken));
  r->crc = Crc32Update(r->crc, r->whole + r->whole_taken, done);
  r->whole_taken += done;
  r->produced += done;
  if (r->whole_taken == r->whole_size) r->ended = true;
  return static_cast<int32_t>(done);
}

bool ZipReader::EntryInMemory() const { return reading_ != nullptr && reading_->whole != nullptr; }

bool ZipReader::EntryAtEnd() const { return reading_ != nullptr && reading_->ended; }

uint64_t ZipReader::EntryBytesRead() const { return reading_ != nullptr ? reading_->produced : 0; }

bool ZipReader::CloseEntry() {
  if (reading_ == nullptr) return false;
  const Reading& r = *reading_;
  const bool whole = r.ended && !r.failed && r.produced == r.stated_size && (r.crc ^ kCrc32Init) == r.stated_crc;
  reading_.reset();
  return whole;
}

template <typename Sink>
bool ZipReader::DrainEntry(uint64_t limit, Sink&& sink) {
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kWorkBufferSize]);
  bool ok = buffer != nullptr;
  uint64_t total = 0;
  while (ok) {
    // One byte past the limit shows content longer than allowed.
    const uint32_t ask = static_cast<uint32_t>(std::min<uint64_t>(kWorkBufferSize, limit - total + 1));
    const int32_t n = ReadEntry(buffer.get(), ask);
    if (n == 0) break;
    if (n < 0) {
      ok = false;
      break;
    }
    total += static_cast<uint64_t>(n);
    ok = total <= limit && sink(buffer.get(), static_cast<size_t>(n));
  }
  const bool intact = CloseEntry();
  return ok && intact;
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
  if (index >= entries_.size() || entries_[index].central.uncompressed_size > limit ||
      !OpenEntryWith(index, password)) {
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
  if (DrainEntry(limit, append)) return true;
  out->clear();
  out->shrink_to_fit();
  return false;
}

bool ZipReader::ExtractToFile(uint32_t index, const std::string& dest_path, uint64_t limit) {
  if (index >= entries_.size() || entries_[index].central.uncompressed_size > limit || !OpenEntry(index)) return false;
  zip_internal::NewFile file;
  if (!file.Create(dest_path)) {
    CloseEntry();
    return false;
  }
  auto write = [&file](const uint8_t* data, size_t n) { return file.Write(data, n); };
  if (DrainEntry(limit, write) && file.Close()) return true;
  file.CloseAndRemove();
  return false;
}

}  // namespace qx
