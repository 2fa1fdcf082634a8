// The folders of the suite's main programs as the companion programs look
// them up, with self-repair: a reader that finds its settings value missing
// writes the program's own folder there, so the next lookup succeeds. Built
// on the plain readers of common/base/data_folders.h. Thread-safe (every call
// asks the settings store afresh).
#pragma once

#include <string>
#include <vector>

namespace qx::desktop {

// "QXCLLocation": the folder of the command-line main program, in short (8.3)
// form on Windows (natively as stored), with a trailing separator; empty when
// the value is empty or names a folder that does not exist. False, with an
// empty *folder, when the key or the value cannot be read: the program's own
// folder (short form, no trailing separator) is then written as the value;
// a failure to write is silent.
bool ReadCLLocation(std::string* folder);

// "QXLocation": the folder of the main program and the companion tools. Runs
// ReadCLLocation once first (for its repair only), then reads and repairs
// "QXLocation" the same way.
bool ReadLocation(std::string* folder);

// The program's own folder as the repair writes it: the module folder in
// short form (as it is when that fails), no trailing separator. False when
// the executable's path cannot be obtained.
bool OwnFolder(std::string* folder);

// "QXFSCLCommandLine": extra text for the main program's command line, at
// most 259 characters. False when missing or too long.
bool ReadMainProgramOptionsText(std::string* text);

// The three folders where the companion programs look for the suite's files
// and programs, in this order. `*_ok` false when the reader failed.
struct SuiteFolders {
  bool location_ok = false;     // "QXLocation"
  std::string location;
  bool cl_location_ok = false;  // "QXCLLocation"
  std::string cl_location;
  bool own_ok = false;          // the program's own folder
  std::string own;
};

// Reads the three (ReadLocation, ReadCLLocation, OwnFolder; with their repairs).
SuiteFolders ReadSuiteFolders();

// The folder the suite's actions leave their files under (quarantine, the
// main program's log and reports): "QXLocation", else "QXCLLocation", else
// the program's own folder. A reader that failed or gave an empty folder is
// passed over, so nothing lands in the root of the current drive. One
// trailing separator is removed. Empty when all three are unusable.
std::string SuiteDataFolder(const SuiteFolders& folders);

// The quarantine folder, shared by the keylogger detector and the main
// program (the engine never scans a path holding "QUARANTINE"):
// SuiteDataFolder + separator + "Quarantine"; empty when that folder is.
constexpr char kQuarantineFolderName[] = "Quarantine";
std::string QuarantineFolder(const SuiteFolders& folders);

// The candidate paths of name in those folders, in order. A folder that
// failed or is empty gives no candidate: joining it would name the file in
// the root of the current drive, where anyone may have put one.
std::vector<std::string> SuiteFileCandidates(const SuiteFolders& folders, const std::string& name);

// The first candidate that is an existing file (not a folder); empty when
// there is none.
std::string LocateSuiteFile(const std::string& name);

}  // namespace qx::desktop
