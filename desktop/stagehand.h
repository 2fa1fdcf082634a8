// Stagehand: arranges for a file to be deleted when Windows next starts
// (the keylogger detector and the main program use it for files in use). On
// the NT family through the system's delayed move with no target; on the 9x
// family through a "NUL=" line in the "rename" section of "wininit.ini".
// The system calls come through StagehandSystem, so the rules are tested
// without Windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qx::desktop {

constexpr int32_t kStagehandScheduled = 0;
constexpr int32_t kStagehandMissing = 2;    // the source does not exist
constexpr int32_t kStagehandRefused = 8;    // the system refused to schedule it
constexpr int32_t kStagehandWildcard = 10;  // the source holds '*' or '?'
// A request other than a deletion, or an argument list without a source.
constexpr int32_t kStagehandUnsupported = -1;

// Paths as the 9x family has them (and "wininit.ini" holds them); on the NT
// family a full path may be as long as the wide calls allow.
constexpr size_t kStagehandMaxPath = 260;
constexpr size_t kStagehandMaxWidePath = 32767;
constexpr char kWininitSection[] = "rename";
constexpr char kWininitDeleteKey[] = "NUL";

// What Stagehand needs of the system.
class StagehandSystem {
 public:
  virtual ~StagehandSystem() = default;
  virtual bool IsNtFamily() = 0;
  // The full form of path, at most max_length characters; false on failure.
  virtual bool FullPath(const std::string& path, size_t max_length, std::string* out) = 0;
  // Paths are UTF-8.
  // The short (8.3) form of an existing path; false when there is none.
  virtual bool ShortPath(const std::string& path, size_t max_length, std::string* out) = 0;
  // True when the path's attributes can be read.
  virtual bool Exists(const std::string& path) = 0;
  // NT: the delayed move with no target; false when the system refuses.
  virtual bool DeleteAtReboot(const std::string& path) = 0;
  // 9x: the whole of "wininit.ini" in the Windows folder (true and empty when
  // it is missing, false when it exists but cannot be read) and its
  // replacement.
  virtual bool ReadWininit(std::string* text) = 0;
  virtual bool WriteWininit(const std::string& text) = 0;
};

// argv holds argc texts: entry 0 is not read, entry 1 the source path (UTF-8),
// entry 2 a switch text that must contain "/D" (compared in upper case).
// Returns one of the kStagehand codes. The caller's texts are not changed.
// On the 9x family the line goes into "wininit.ini" in ANSI; a path (short
// form preferred) without an exact ANSI form of at most kStagehandMaxPath
// bytes is refused (kStagehandRefused) rather than written substituted.
int32_t Stagehand(int32_t argc, const char* const* argv, StagehandSystem* system);

// "wininit.ini" with one more "NUL=<path>" line at the end of its "rename"
// section (the section is added at the end when missing). An identical line
// already there is not repeated; other "NUL" lines are kept, so several files
// stay scheduled. Lines are written with CR LF.
std::string AddWininitDeletion(const std::string& ini, const std::string& path);

}  // namespace qx::desktop
