// The rules by which the startup-reference cleaner reads a start-up entry:
// which file a Run value, a shortcut target or a file-type open command
// refers to, and whether a text that names no existing file still looks like
// a file path. Pure text rules over a small file probe, so they are tested
// as tables on every platform.
#pragma once

#include <string>

namespace qx::memcheck {

// The standard open command of the executable file types: the file itself,
// quoted, followed by its arguments.
constexpr char StandardOpenCommand[] = "\"%1\" %*";

// What the classifier asks of the file system. Paths are Windows paths.
class PathProbe {
 public:
  virtual ~PathProbe() = default;
  // True when a file or folder of that name exists.
  virtual bool Exists(const std::string& path) = 0;
  // The Windows folder and the system folder, without a trailing backslash.
  virtual std::string WindowsFolder() = 0;
  virtual std::string SystemFolder() = 0;
};

enum class ReferenceKind { kNone, kExisting, kMissing };

struct Reference {
  ReferenceKind kind = ReferenceKind::kNone;
  std::string path;  // the referenced file (kExisting, kMissing)
};

// What a start-up text is: a command (a Run value's data), whose file name
// may be followed by arguments, or a file name (a file in a Startup folder,
// a shortcut's target), which carries none and is taken whole.
enum class StartupText { kCommand, kFileName };

// Classifies a start-up text:
//  - a command that starts with a quoted part refers to that part;
//    otherwise every double quote is dropped and, from a command with a full
//    stop, what follows the first blank after the last full stop (the
//    arguments);
//  - a file name is taken whole, double quotes dropped: "C:\upd.exe old" is
//    that file, never C:\upd.exe;
//  - a text with a full stop is upper-cased;
//  - a bare name (no ":\") is looked for in the Windows folder, then in the
//    system folder;
//  - kExisting when a file or folder of that name exists, else kMissing when
//    it looks like a file path (LooksLikeFilePath), else kNone. An empty
//    text is kNone.
Reference ClassifyReference(const std::string& text, StartupText kind, PathProbe& probe);

// True when a text that names nothing existing still looks like the path of
// a file: scored on a drive (":\"), a backslash after it, a full stop after
// that, "EXE" after the full stop and a three-letter extension.
bool LooksLikeFilePath(const std::string& text);

enum class OpenCommandKind {
  kStandard,     // exactly StandardOpenCommand: nothing to clean
  kOther,        // does not run the file through StandardOpenCommand: not touched
  kReference,    // a program put before StandardOpenCommand
};

// Reads an open command: for kReference, *program is the text before the
// first StandardOpenCommand with blanks around it and one pair of enclosing
// double quotes removed ("C:\x.exe" "%1" %* and C:\x.exe"%1" %* both give
// C:\x.exe). A command with nothing but blanks before it is kOther.
OpenCommandKind ReadOpenCommand(const std::string& command, std::string* program);

// ASCII case-insensitive helpers for paths.
bool SamePath(const std::string& a, const std::string& b);
bool EndsWithIgnoringCase(const std::string& text, const std::string& suffix);
std::string UpperCase(std::string text);

}  // namespace qx::memcheck
