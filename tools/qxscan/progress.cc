/*
 * Draws a single status line on the error stream: the object count, the average rate since
 * construction and the folder of the current path. The line is padded or cut to 78 columns and
 * redrawn in place after a carriage return. Tick limits how often it redraws, and Finish blanks
 * the line so later output starts clean.
 */
#include "tools/qxscan/progress.h"

#include <cstdio>

namespace qx::qxscan {

namespace {

constexpr size_t kLineWidth = 78;
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

// The folder part of a display path, shortened from the left to fit.
std::string FolderOf(std::string_view path, size_t width) {
  const size_t cut = path.find_last_of("/\\|");
  std::string folder(cut == std::string_view::npos ? path : path.substr(0, cut));
  if (folder.size() > width) folder = "..." + folder.substr(folder.size() - (width - 3));
  return folder;
}

}  // namespace

Progress::Progress(std::ostream& err, bool enabled)
    : err_(err), enabled_(enabled), start_(std::chrono::steady_clock::now()), last_draw_(start_) {}

void Progress::Tick(std::string_view path, uint64_t objects) {
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  // The first call always draws; later calls draw only once 100 ms have passed since the last
  // draw.
  if (drawn_ && now - last_draw_ < kRedrawInterval) return;
  last_draw_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  char head[64];
  std::snprintf(head, sizeof head, "%llu objects, %.0f/s  ", static_cast<unsigned long long>(objects),
                seconds > 0 ? static_cast<double>(objects) / seconds : 0.0);
  std::string line = head;
  // The folder gets whatever the head leaves of the 78 columns, or 10 when the head fills them.
  // resize then pads with spaces so a shorter line covers the previous one.
  line += FolderOf(path, kLineWidth > line.size() ? kLineWidth - line.size() : 10);
  line.resize(kLineWidth, ' ');
  err_ << '\r' << line << std::flush;
  drawn_ = true;
}

void Progress::Finish() {
  if (!enabled_ || !drawn_) return;
  err_ << '\r' << std::string(kLineWidth, ' ') << '\r' << std::flush;
  drawn_ = false;
}

}  // namespace qx::qxscan
