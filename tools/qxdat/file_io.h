// Whole-file reading and crash-safe writing for the data-file tool, through
// std::filesystem and iostreams only (the same code builds with MinGW).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qx::dat {

// Reads the whole file. Returns false with a short reason on failure.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* reason);
bool ReadTextFile(const std::string& path, std::string* text, std::string* reason);

// Reads at most limit bytes from the start of the file and its size.
bool ReadFileHead(const std::string& path, size_t limit, std::vector<uint8_t>* head, uint64_t* size,
                  std::string* reason);

// Writes bytes to path without ever leaving a half-written file there: they
// go to "<path>.tmp-<process id>" beside it first, which is then renamed over
// path. On failure the temporary file is removed, path is left as it was, and
// a reason is returned.
bool WriteFileReplacing(const std::string& path, const std::vector<uint8_t>& bytes, std::string* reason);

// The id of the running process (process_id_posix.cc / process_id_win32.cc).
uint32_t CurrentProcessId();

}  // namespace qx::dat
