// For tests: a fresh, empty folder under the system's temporary folder,
// removed with everything in it when the object goes away. Paths use the
// platform's separator, with no trailing separator.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "common/port/file_system.h"
#include "common/port/system.h"

namespace qx::port {

class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& tag = "test") {
    static std::atomic<uint32_t> counter{0};
    std::string temp;
    TempFolder(&temp);
    path_ = temp + "qx-" + tag + "-" + std::to_string(CurrentProcessId()) + "-" +
            std::to_string(counter.fetch_add(1));
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const { return path_; }
  // path + separator + name
  std::string Child(const std::string& name) const { return path_ + kPathSeparator + name; }

  // Writes bytes exactly as given (binary) and returns the file's path.
  std::string WriteFile(const std::string& name, const std::string& content) const {
    const std::string file = Child(name);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
    return file;
  }
  static std::string ReadFile(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::string MakeFolder(const std::string& name) const {
    const std::string folder = Child(name);
    std::filesystem::create_directories(folder);
    return folder;
  }

 private:
  std::string path_;
};

}  // namespace qx::port
