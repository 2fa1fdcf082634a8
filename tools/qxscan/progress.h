// A one-line progress display on standard error, for terminals only.
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace qx::qxscan {

class Progress {
 public:
  // Shows nothing unless enabled (the caller enables it for terminals).
  Progress(std::ostream& err, bool enabled);

  // Counts one object; redraws at most ten times a second.
  void Tick(std::string_view path, uint64_t objects);
  // Clears the line.
  void Finish();

 private:
  std::ostream& err_;
  bool enabled_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_draw_;
};

}  // namespace qx::qxscan
