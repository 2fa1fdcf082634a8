/*
 * Serves minizip's small, scattered reads from memory. Read copies from a 64 KiB window that Fill
 * reloads around the position, and sends window-sized requests straight to the source through
 * ReadDirect. Once Seek from the end has recorded a small size, Read and View use a whole-file
 * copy loaded once by LoadWholeFile. Seek only moves position_; the source is read only by Read
 * and View.
 */
#include "common/zip/zip_read_buffer.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace qx::zip_internal {
namespace {
// Positions stay within the signed 64-bit range.
constexpr uint64_t kMaxPosition = static_cast<uint64_t>(INT64_MAX);
}  // namespace

// Loops because a source may return short counts; 0 ends it as the end of the file, and a negative
// count also sets failed_.
uint32_t ReadBuffer::ReadDirect(uint64_t offset, uint8_t* out, uint32_t n) {
  uint32_t done = 0;
  while (done < n) {
    const int64_t got = source_->ReadAt(offset + done, out + done, n - done);
    if (got < 0) failed_ = true;
    if (got <= 0) break;
    done += static_cast<uint32_t>(got);
  }
  return done;
}

void ReadBuffer::Fill(uint32_t n) {
  window_length_ = 0;
  if (!window_) {
    // Allocated at the first fill only, so a file read whole never allocates a window.
    window_.reset(new (std::nothrow) uint8_t[kWindowSize]);
    if (!window_) {
      failed_ = true;
      return;
    }
  }
  uint64_t start = position_;
  // Example: read of 1028 at 98000 below a window at 100000: start = 99028 - 65536 = 33492, so the
  // window ends at the request's end and serves the next backwards chunks too.
  const bool backwards = position_ < window_start_ && position_ + n > kWindowSize;
  if (backwards) start = position_ + n - kWindowSize;
  else if (position_ < window_start_) start = 0;
  window_start_ = start;
  window_length_ = ReadDirect(start, window_.get(), kWindowSize);
}

bool ReadBuffer::LoadWholeFile() {
  // Set first so a too-large or failed load is never retried.
  whole_tried_ = true;
  if (known_size_ > kWholeFileSize) return false;
  const uint32_t size = static_cast<uint32_t>(known_size_);
  // One byte for an empty file keeps whole_ non-null, so the empty file still counts as held.
  std::unique_ptr<uint8_t[]> whole(new (std::nothrow) uint8_t[size == 0 ? 1 : size]);
  if (whole == nullptr) return false;
  // Read outside ReadDirect: a file that gives less than its size now (cut
  // meanwhile, or an error) is left to the window, which reads what is there.
  uint32_t done = 0;
  while (done < size) {
    const int64_t got = source_->ReadAt(done, whole.get() + done, size - done);
    if (got <= 0) return false;
    done += static_cast<uint32_t>(got);
  }
  whole_ = std::move(whole);
  whole_length_ = size;
  return true;
}

uint32_t ReadBuffer::Read(void* out, uint32_t n) {
  auto* dest = static_cast<uint8_t*>(out);
  if (size_known_ && !whole_tried_) LoadWholeFile();
  if (whole_ != nullptr) {
    if (position_ >= whole_length_) return 0;
    const uint32_t take = static_cast<uint32_t>(std::min<uint64_t>(n, whole_length_ - position_));
    std::memcpy(dest, whole_.get() + position_, take);
    position_ += take;
    return take;
  }
  uint32_t done = 0;
  while (done < n) {
    const uint32_t want = n - done;
    if (position_ >= window_start_ && position_ - window_start_ < window_length_) {
      const uint32_t offset = static_cast<uint32_t>(position_ - window_start_);
      const uint32_t take = want < window_length_ - offset ? want : window_length_ - offset;
      std::memcpy(dest + done, window_.get() + offset, take);
      done += take;
      position_ += take;
      continue;
    }
    if (want >= kWindowSize) {
      const uint32_t got = ReadDirect(position_, dest + done, want);
      done += got;
      position_ += got;
      break;
    }
    Fill(want);
    // The window still misses the position at the end of the file, on an error or without memory:
    // the read ends short.
    if (!(position_ >= window_start_ && position_ - window_start_ < window_length_)) break;
  }
  return done;
}

const uint8_t* ReadBuffer::View(uint64_t offset, uint64_t n) {
  if (size_known_ && !whole_tried_) LoadWholeFile();
  // Checking offset first keeps the subtraction from wrapping.
  if (whole_ == nullptr || offset > whole_length_ || n > whole_length_ - offset) return nullptr;
  return whole_.get() + offset;
}

bool ReadBuffer::Seek(uint64_t offset, Origin origin) {
  uint64_t base = 0;
  switch (origin) {
    case Origin::kSet: break;
    case Origin::kCurrent: base = position_; break;
    case Origin::kEnd:
      if (!source_->Size(&base)) return false;
      // Only the first size found is kept.
      if (!size_known_) {
        size_known_ = true;
        known_size_ = base;
      }
      break;
  }
  // Example: at 10, kCurrent by INT64_MAX: 10 > INT64_MAX - INT64_MAX, so refused and the position
  // stays 10.
  if (offset > kMaxPosition || base > kMaxPosition - offset) return false;
  position_ = base + offset;
  return true;
}

}  // namespace qx::zip_internal
