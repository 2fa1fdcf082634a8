// QuellixCl.exe as the suite starts it (under wine in the win64 build): the
// real program, host and engine in a private install whose "QXLocation"
// and "QXCLLocation" name it, the sample pest's database, and the exact
// command lines the memory scanner and the keylogger detector build.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/base/sha256.h"
#include "common/port/file_system.h"
#include "common/port/scratch_folder.h"
#include "common/port/wide_win32.h"
#include "common/process/test_child_process.h"
#include "desktop/main_program_command.h"
#include "desktop/settings_fixture.h"
#include "desktop/testing/pending_renames_win32.h"
#include "mainprog/main_program.h"
#include "mainprog/quarantine_index.h"
#include "standins/samplepest_database.h"

namespace qx::mainprog {
namespace {

using desktop::testing::ReadPending;
using desktop::testing::RestorePending;


using qx::test_support::BesideSelf;

// Reads a file's bytes as they are, in binary mode; a file that cannot be opened yields an empty
// string, which is what the output checks see for a run that wrote nothing.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Folds ASCII letters only, for comparing Windows paths whose case may differ between the index,
// the log and `pest_`; the cast to unsigned char keeps bytes above 0x7F valid for `std::tolower`.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// `code` stays -1 when the output file cannot be created or the process cannot be started, so
// those failures never pass for an exit code of the program.
struct RunResult {
  int code = -1;
  std::string output;
};

class MainProgramWin32Test : public desktop::SettingsFixture {
 protected:
  MainProgramWin32Test() : SettingsFixture({"QXLocation", "QXCLLocation", "QXFSCLCommandLine"}) {}

  // Builds a private install: the program and both DLLs in "suite", the sample pest alone in
  // "victims", the pest database written into the install, and both location settings pointed at
  // it. The fixture's own SetUp runs first because `scratch_` and `SetString` come from it.
  void SetUp() override {
    SettingsFixture::SetUp();
    app_ = scratch_.MakeFolder("suite");
    std::filesystem::copy_file(BesideSelf("mainprog\\QuellixCl.exe"), app_ + "\\QuellixCl.exe");
    for (const char* name : {"qxserver.dll", "qxengine.dll"}) {
      std::filesystem::copy_file(BesideSelf(name), app_ + "\\" + name);
    }
    victims_ = scratch_.MakeFolder("victims");
    pest_ = victims_ + "\\samplepest.exe";
    std::filesystem::copy_file(BesideSelf("samplepest.exe"), pest_);
    // The original bytes are kept so every later restore is compared byte for byte; an empty copy
    // would make those comparisons meaningless, hence the assertion.
    pest_bytes_ = ReadWholeFile(pest_);
    ASSERT_FALSE(pest_bytes_.empty());
    std::string error;
    ASSERT_TRUE(standins::WriteSamplePestDatabase(pest_, app_, &error)) << error;
    SetString("QXLocation", app_);
    SetString("QXCLLocation", app_);
  }

  // The line the shared launcher builds for these settings.
  std::string HandOverLine(const std::string& path, uint8_t remove, uint8_t quarantine, uint8_t ignore,
                           const std::string& pest_name, const std::string& extra = "",
                           const char* settings_text = nullptr) {
    desktop::MainProgramRequest request;
    request.program_path = app_ + "\\QuellixCl.exe";
    request.pest_path = path;
    if (settings_text != nullptr) request.settings_text = std::string(settings_text);
    request.options.remove = remove;
    request.options.quarantine = quarantine;
    request.options.ignore = ignore;
    std::copy(extra.begin(), extra.end(), request.options.extra_arguments);
    request.pest_name = pest_name;
    std::string line;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions returning
    // void; on failure the test goes on with whatever `line` holds.
    EXPECT_EQ(desktop::BuildMainProgramCommandLine(request, &line), desktop::CommandLineResult::kOk);
    return line;
  }

  // Starts the program with this whole command line, its output going to a
  // file, and waits for it.
  RunResult Run(const std::string& line) {
    RunResult result;
    // Each run gets its own numbered output file (output-1.txt, output-2.txt, ...), so one run's
    // text never mixes with another's.
    const std::string out_path = scratch_.Child("output-" + std::to_string(++runs_) + ".txt");
    // The handle must be inheritable and CreateProcessW below is called with bInheritHandles TRUE;
    // without both, the child would not get this file as its output.
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    HANDLE out = ::CreateFileW(port::Widen(out_path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return result;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    // With STARTF_USESTDHANDLES, GetStdHandle in the child returns this file, so ConsoleOutput
    // takes its given-handle path and writes UTF-8 with WriteFile instead of attaching to a
    // console.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
    startup.hStdError = out;
    startup.hStdInput = nullptr;
    PROCESS_INFORMATION process = {};
    // CreateProcessW may write into its command-line argument, so it gets a writable,
    // NUL-terminated copy rather than `wide.c_str()`.
    std::wstring wide = port::Widen(line);
    std::vector<wchar_t> buffer(wide.begin(), wide.end());
    buffer.push_back(L'\0');
    // The program is named explicitly, so the first token of `line` is only what the program sees
    // as its own name.
    const std::wstring program = port::Widen(app_ + "\\QuellixCl.exe");
    if (::CreateProcessW(program.c_str(), buffer.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                         &process)) {
      ::WaitForSingleObject(process.hProcess, 120000);
      DWORD code = 0;
      ::GetExitCodeProcess(process.hProcess, &code);
      result.code = static_cast<int>(code);
      ::CloseHandle(process.hThread);
      ::CloseHandle(process.hProcess);
    }
    ::CloseHandle(out);
    // Read after our handle is closed; the child has already exited, so all it wrote is in the
    // file.
    result.output = ReadWholeFile(out_path);
    return result;
  }
  // The form of a command typed at a prompt: the quoted program path, then the arguments. The
  // hand-over lines come from HandOverLine instead.
  RunResult Own(const std::string& arguments) { return Run("\"" + app_ + "\\QuellixCl.exe\" " + arguments); }

  // LoadIndexFile reports a missing index as kOk with no entries, so this also works before
  // anything was quarantined and after the last entry is restored.
  QuarantineIndex Index() {
    QuarantineIndex index;
    EXPECT_EQ(LoadIndexFile(app_ + "\\Quarantine\\index.txt", &index), IndexFileResult::kOk);
    return index;
  }
  std::string Log() { return ReadWholeFile(app_ + "\\logs\\actions.log"); }
  // Existence is tested through the path's attributes, which works for files and folders alike.
  static bool Exists(const std::string& path) {
    port::PathAttributes attributes;
    return port::GetPathAttributes(path, &attributes);
  }

  std::string app_;
  std::string victims_;
  std::string pest_;
  std::string pest_bytes_;
  int runs_ = 0;
};

TEST_F(MainProgramWin32Test, QuarantineListRestoreRoundTrip) {
  // Options remove 0, quarantine 1, ignore 0: a quarantine hand-over of the sample pest.
  const RunResult handed = Run(HandOverLine(pest_, 0, 1, 0, standins::kSamplePestName));
  ASSERT_EQ(handed.code, kExitDone) << Log();
  // Run gives the child a standard output, yet it stays empty: with /NoPause, Main builds
  // ConsoleOutput with `wanted` false, so there is nowhere to write.
  EXPECT_TRUE(handed.output.empty()) << "a hand-over with /NoPause writes nothing: " << handed.output;
  EXPECT_FALSE(Exists(pest_));
  const QuarantineIndex index = Index();
  ASSERT_EQ(index.entries.size(), 1u);
  const QuarantineEntry& entry = index.entries[0];
  const std::string sha = Sha256Hex(Sha256Of(pest_bytes_.data(), pest_bytes_.size()));
  EXPECT_EQ(Sha256Hex(entry.digest), sha);
  EXPECT_EQ(entry.size, pest_bytes_.size());
  EXPECT_EQ(entry.pest_name, standins::kSamplePestName);
  // Case-insensitive, since the path recorded by the program may differ from `pest_` in letter
  // case.
  EXPECT_EQ(Lower(entry.original_path), Lower(pest_));
  EXPECT_NE(Log().find("\tQUARANTINE\tdone\tTrojan.SamplePest\t"), std::string::npos) << Log();

  // The quarantined file is no pest to the scanner any more, under any name.
  const std::string stored = app_ + "\\Quarantine\\" + entry.stored_name;
  // The stored file is copied out under another name and scanned; kExitDone there, against
  // kExitPestsFound for the restored file at the end, shows that the stored form itself hides the
  // signature, whatever its name or folder.
  const std::string outside = scratch_.Child("stored-copy.bin");
  std::filesystem::copy_file(stored, outside);
  const RunResult scan = Own("/Scan \"" + outside + "\"");
  EXPECT_EQ(scan.code, kExitDone) << scan.output;

  const RunResult listed = Own("/listquarantine");
  EXPECT_EQ(listed.code, kExitDone);
  // The listing shows entry 1 followed by two spaces, the original path and the SHA-256 of the
  // original bytes.
  EXPECT_NE(listed.output.find("1  "), std::string::npos) << listed.output;
  EXPECT_NE(Lower(listed.output).find(Lower(pest_)), std::string::npos) << listed.output;
  EXPECT_NE(listed.output.find(sha), std::string::npos) << listed.output;

  const RunResult restored = Own("/Restore 1");
  ASSERT_EQ(restored.code, kExitDone) << restored.output;
  const std::string back = ReadWholeFile(pest_);
  EXPECT_EQ(back, pest_bytes_);
  EXPECT_EQ(Sha256Hex(Sha256Of(back.data(), back.size())), sha);
  EXPECT_TRUE(Index().entries.empty());
  EXPECT_NE(Log().find("\tRESTORE\tdone\t"), std::string::npos) << Log();
  // The restored file is detected again, so the clean scan above came from the scrambled form and
  // not from a scanner that finds nothing.
  EXPECT_EQ(Own("/Scan \"" + pest_ + "\"").code, kExitPestsFound) << "it is the pest again";
}

TEST_F(MainProgramWin32Test, RestoreRefusesToOverwriteWithoutForce) {
  ASSERT_EQ(Run(HandOverLine(pest_, 0, 1, 0, standins::kSamplePestName)).code, kExitDone) << Log();
  // A new file at the original path makes the restore target already exist.
  std::ofstream(pest_, std::ios::binary) << "the user's new file";
  // The verb in capitals, like "/listquarantine" in lower case above, checks that verbs are
  // matched without regard to case.
  const RunResult refused = Own("/RESTORE 1");
  EXPECT_EQ(refused.code, kExitTargetExists) << refused.output;
  EXPECT_NE(refused.output.find("/Force"), std::string::npos) << refused.output;
  EXPECT_EQ(ReadWholeFile(pest_), "the user's new file");
  // A refused restore leaves the entry in the index, so it can be retried with /Force.
  EXPECT_EQ(Index().entries.size(), 1u);
  ASSERT_EQ(Own("/Restore 1 /Force").code, kExitDone);
  EXPECT_EQ(ReadWholeFile(pest_), pest_bytes_);
}

// A file held open without delete sharing cannot go now: the deletion is
// scheduled for the next boot in the system's list of pending operations.
TEST_F(MainProgramWin32Test, DeleteOfAFileHeldOpenSchedulesIt) {
  // The system's pending list is saved first and put back at 315, so the deletion this test
  // schedules does not outlive the test.
  const std::vector<uint8_t> saved = ReadPending();
  // Opened with FILE_SHARE_READ only, without delete sharing, so the program cannot delete the
  // file while this handle is open.
  HANDLE held = ::CreateFileW(port::Widen(pest_).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const RunResult handed = Run(HandOverLine(pest_, 1, 0, 0, standins::kSamplePestName));
  ::CloseHandle(held);
  const std::vector<uint8_t> pending = ReadPending();
  RestorePending(saved);
  EXPECT_EQ(handed.code, kExitDone) << Log();
  EXPECT_TRUE(Exists(pest_));
  EXPECT_NE(Log().find("\tDELETE\tscheduled\tTrojan.SamplePest\t"), std::string::npos) << Log();
  std::string text;
  // Takes every other byte, the low byte of each UTF-16LE character, which is enough to find an
  // ASCII path in the pending list.
  for (size_t i = 0; i + 1 < pending.size(); i += 2) text += static_cast<char>(pending[i]);
  // The search starts at the first backslash of `pest_`, dropping the drive part, so only the rest
  // of the path has to appear in the pending list.
  EXPECT_NE(Lower(text).find(Lower(pest_.substr(pest_.find('\\')))), std::string::npos) << text;

  // Free again: deleted at once; handed over again after that: already gone.
  EXPECT_EQ(Run(HandOverLine(pest_, 1, 0, 0, standins::kSamplePestName)).code, kExitDone);
  EXPECT_FALSE(Exists(pest_));
  // A third hand-over finds the file already gone, still exits kExitDone, and logs DELETE with the
  // result "gone".
  EXPECT_EQ(Run(HandOverLine(pest_, 1, 0, 0, standins::kSamplePestName)).code, kExitDone);
  EXPECT_NE(Log().find("\tDELETE\tgone\t"), std::string::npos) << Log();
}

// The memory scanner's lines with extra arguments and a settings text, and
// the keylogger detector's quarantine after its own plain copy.
TEST_F(MainProgramWin32Test, TheLinesOfTheScannerAndTheDetectorAreAccepted) {
  // All options zero: a plain hand-over, logged as HANDOVER.
  RunResult r = Run(HandOverLine(pest_, 0, 0, 0, standins::kSamplePestName));
  EXPECT_EQ(r.code, kExitDone);
  // An ignore with extra arguments and a settings text that reads like a command; the program must
  // still only ignore, so the file stays as it was.
  r = Run(HandOverLine(pest_, 0, 0, 1, standins::kSamplePestName, "-x /Y ", "/Restore 1 /Force"));
  EXPECT_EQ(r.code, kExitDone);
  EXPECT_EQ(ReadWholeFile(pest_), pest_bytes_) << "ignored: left as it is";
  const std::string log = Log();
  EXPECT_NE(log.find("\tHANDOVER\tdone\tTrojan.SamplePest\t"), std::string::npos) << log;
  EXPECT_NE(log.find("\tIGNORE\tdone\tTrojan.SamplePest\t"), std::string::npos) << log;
  // A pest name other than the one the engine reports gives kExitUnconfirmed, and the file is not
  // quarantined.
  r = Run(HandOverLine(pest_, 0, 1, 0, "Worm.NotThisOne"));
  EXPECT_EQ(r.code, kExitUnconfirmed) << "the engine names another pest";
  EXPECT_EQ(ReadWholeFile(pest_), pest_bytes_);

  const std::string hook = victims_ + "\\hook.dll";
  std::ofstream(hook, std::ios::binary) << "a keyboard hook module";
  ASSERT_TRUE(port::CreateFolder(app_ + "\\Quarantine"));
  std::filesystem::copy_file(hook, app_ + "\\Quarantine\\hook.dll");
  r = Run(HandOverLine(hook, 0, 1, 0, "Generic_KeyLogger"));
  EXPECT_EQ(r.code, kExitDone) << Log();
  EXPECT_FALSE(Exists(hook));
  // That plain copy is removed, so the index entry alone stands for the module.
  EXPECT_FALSE(Exists(app_ + "\\Quarantine\\hook.dll")) << "one entry stands for the detector's copy";
  ASSERT_EQ(Index().entries.size(), 1u);
  EXPECT_EQ(Index().entries[0].pest_name, "Generic_KeyLogger");

  // /? exits kExitDone and lists the commands; an unknown verb exits kExitUsage.
  r = Own("/?");
  EXPECT_EQ(r.code, kExitDone);
  EXPECT_NE(r.output.find("/ListQuarantine"), std::string::npos) << r.output;
  EXPECT_EQ(Own("/Bogus").code, kExitUsage);
}

}  // namespace
}  // namespace qx::mainprog
