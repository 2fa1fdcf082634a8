// The user's safe list: the head checksums of module files marked safe, kept
// in "qxdkd.dat" beside the program, and HeadCrc, the checksum that keys it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace qx::tapwatch {

constexpr char kSafeListFileName[] = "qxdkd.dat";
constexpr size_t kHeadCrcBytes = 2047;
// Characters taken per line when loading, as a 1023-byte line buffer would.
constexpr size_t kSafeListLineLimit = 1022;
// Largest "qxdkd.dat" read; a longer file is refused whole (see Load).
constexpr size_t kSafeListMaxFileBytes = 16u << 20;
// Tries of a save the file is refused to (another program holds it), and the
// pause between them: a quarter second at most on the window thread.
constexpr int kSaveAttempts = 6;
constexpr int kSaveRetryMs = 50;
// The value a removed entry is overwritten with.
constexpr int32_t kRemovedValue = -1;

// The CRC-32 of the first min(length, 2047) bytes of the file at path. False
// when it cannot be opened for reading, is empty, is 4 GiB or longer, or
// cannot be read in full.
bool HeadCrc(const std::string& path, uint32_t* crc);

// The values of a "qxdkd.dat" image: version line "1", then one signed
// decimal per line; lines are cut at kSafeListLineLimit characters (the rest
// reads as further lines), CR LF reads as LF, one trailing CR or LF is
// dropped, texts of one character or less and the values 0 and -1 are
// skipped, as are values outside the 32-bit signed range. Any first line
// other than 1 gives an empty list.
std::vector<int32_t> ParseSafeListText(const std::string& text);
// The file image: "1" and every value, each line ending in CR LF.
std::string FormatSafeListText(const std::vector<int32_t>& values);

// The list in memory. Every operation takes the list's own lock, so worker
// threads may call Find while the window thread adds, removes or saves.
class SafeList {
 public:
  // Replaces the list with the file's values; a missing or unreadable file or
  // a wrong version gives an empty list. Returns false in those cases. A file
  // longer than kSafeListMaxFileBytes gives an empty list too and is marked
  // too_large(): reading part of it and saving that would lose the rest.
  bool Load(const std::string& file_path);
  // Creates or overwrites the file; readers that let others write may hold it
  // open meanwhile, one that does not is waited for briefly. False when it
  // cannot be written, and without writing anything while the loaded file was
  // too large.
  bool Save(const std::string& file_path) const;
  // Whether the last Load refused a file for its length.
  bool too_large() const;

  // Appends HeadCrc(path); false (and nothing added) when it fails.
  bool Add(const std::string& path);
  // Index of the first value equal to HeadCrc(path), or -1 when none or the
  // checksum cannot be computed.
  int32_t Find(const std::string& path) const;
  // Overwrites the value at index with kRemovedValue; out of range is ignored.
  void Remove(int32_t index);

  // The same on a known checksum (for callers that computed it already).
  void AddValue(uint32_t crc);
  int32_t FindValue(uint32_t crc) const;

  std::vector<int32_t> Values() const;

 private:
  mutable std::mutex lock_;
  std::vector<int32_t> values_;
  bool too_large_ = false;
};

}  // namespace qx::tapwatch
