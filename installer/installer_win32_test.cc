// The win64 installer under wine, as a user's machine meets it: a silent
// install into a Program Files folder of the test's own, the files, settings,
// Run entries, shortcuts and the "Apps & features" entry it leaves; the
// memory scanner started from its Run command finding the running sample
// pest, ending it and handing it to the installed main program, which
// quarantines its file (one index entry, one action log line; formats in
// docs/quarantine.md); an update over the running
// install ending the scanner with its exit signal and starting it again; and
// the uninstall, which leaves no program file, value or running program and
// keeps the user's quarantine unless told to remove it. The wizard is also
// walked through as a user does, saving its first and last page. The setup
// helper is also checked alone on a program that does not end.
//
// The setup program is made from this build by the ctest fixture
// "installer_package" (installer/CMakeLists.txt).
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "common/base/sha256.h"
#include "common/port/scratch_folder.h"
#include "common/port/wide_win32.h"
#include "common/process/process_enumerator.h"
#include "common/process/test_child_process.h"
#include "desktop/testing/ui_driver_win32.h"
#include "installer/suite_programs.h"
#include "mainprog/action_log.h"
#include "mainprog/quarantine_index.h"
#include "standins/samplepest_database.h"

namespace qx::installer {
namespace {

constexpr DWORD kGuardMs = 60000;  // only against a hang
constexpr char kSettingsKey[] = "SOFTWARE\\Hollenby\\Quellix";
constexpr char kRunKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quellix";
// The suite's settings live in the 32-bit view; the 64-bit installer's Run
// and uninstall entries in the 64-bit one.
constexpr REGSAM kSettingsView = KEY_WOW64_32KEY;
constexpr REGSAM kSystemView = KEY_WOW64_64KEY;

// Every program file an install holds (and an uninstall removes).
const char* const kProgramFiles[] = {
    "qxengine.dll", "qxserver.dll", "BMStrStr.dll", "unzip32.dll", "qxmemcheck.exe", "qxmemctl.exe",
    "tapwatch.exe", "crumbwatch.exe", "cookiecrunch.wav", "qxscan.exe", "qxdat.exe", "QXFILE.DAT",
    "QXINFO.DAT", "twexc.dat", "spyware.dat", "QuellixCl.exe", "Quellix.txt", "uninstall.exe",
};
const char* const kShortcuts[] = {"Tapwatch.lnk", "Quarantine list.lnk", "Quellix help.lnk",
                                  "Uninstall Quellix.lnk"};

// The folder of this test program, where the build puts every program.
std::string BinFolder() {
  const std::string self = test_support::SelfPath();
  return self.substr(0, self.find_last_of("\\/"));
}

bool Exists(const std::string& path) {
  return GetFileAttributesW(port::WidePath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool WaitFor(const std::function<bool()>& condition, DWORD timeout_ms = kGuardMs) {
  const DWORD start = GetTickCount();
  while (!condition()) {
    if (GetTickCount() - start > timeout_ms) return false;
    Sleep(50);
  }
  return true;
}

// A value of HKLM, or "<none>" when the value or key is missing.
std::string ReadString(const char* key, const char* name, REGSAM view) {
  HKEY handle = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ | view, &handle) != ERROR_SUCCESS) return "<none>";
  char buffer[2048] = {};
  DWORD size = sizeof buffer - 1;
  DWORD type = 0;
  const LONG rc = RegQueryValueExA(handle, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(handle);
  if (rc != ERROR_SUCCESS) return "<none>";
  if (type == REG_DWORD) return std::to_string(*reinterpret_cast<DWORD*>(buffer));
  return buffer;
}
bool KeyExists(const char* key, REGSAM view) {
  HKEY handle = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ | view, &handle) != ERROR_SUCCESS) return false;
  RegCloseKey(handle);
  return true;
}

// A process started from a whole command line (as the system starts a Run
// entry), ended at the end of the test when still running.
class Process {
 public:
  ~Process() {
    if (info_.hProcess == nullptr) return;
    if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(info_.hProcess, 1);
    CloseHandle(info_.hProcess);
    CloseHandle(info_.hThread);
  }
  bool Start(const std::string& command_line, const std::string& folder = "") {
    std::wstring line = port::Widen(command_line);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    return CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr,
                          folder.empty() ? nullptr : port::Widen(folder).c_str(), &startup, &info_) != FALSE;
  }
  bool Running() const { return WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT; }
  DWORD Id() const { return info_.dwProcessId; }
  // The exit code, or -1 when it has not ended in time.
  long WaitExit(DWORD timeout_ms = kGuardMs) const {
    if (WaitForSingleObject(info_.hProcess, timeout_ms) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(info_.hProcess, &code);
    return static_cast<long>(code);
  }

 private:
  PROCESS_INFORMATION info_{};
};

long RunToEnd(const std::string& command_line) {
  Process process;
  if (!process.Start(command_line)) return -2;
  return process.WaitExit();
}

// The ids of the running processes whose executable is `name` in `folder`.
std::vector<uint32_t> RunningFrom(const std::string& folder, const char* name) {
  std::vector<uint32_t> ids;
  ProcessEnumerator lister;
  if (!lister.ListProcesses()) return ids;
  for (const ProcessRecord& record : lister.processes()) {
    const std::string wanted = folder + "\\" + name;
    if (lstrcmpiW(port::Widen(record.path).c_str(), port::Widen(wanted).c_str()) == 0) {
      ids.push_back(record.processId);
    }
  }
  return ids;
}

std::string CommonProgramsFolder() {
  wchar_t path[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, CSIDL_COMMON_PROGRAMS, nullptr, 0, path);
  return port::NarrowPath(path) + "\\Quellix";
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(std::filesystem::path(port::WidePath(path)), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The lines of a text whose lines end in CR LF (the action log).
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
    fields.push_back(line.substr(start, tab - start));
  }
  fields.push_back(line.substr(start));
  return fields;
}
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// What a shortcut starts: "<target> <arguments>", or "" when it cannot be read.
std::string ShortcutCommand(const std::string& path) {
  std::string command;
  const bool initialized = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  IShellLinkW* link = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                 reinterpret_cast<void**>(&link)))) {
    IPersistFile* file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
      wchar_t target[MAX_PATH] = {};
      wchar_t arguments[1024] = {};
      if (SUCCEEDED(file->Load(port::Widen(path).c_str(), STGM_READ)) &&
          SUCCEEDED(link->GetPath(target, MAX_PATH, nullptr, 0)) &&
          SUCCEEDED(link->GetArguments(arguments, 1024))) {
        command = port::NarrowPath(target) + " " + port::Narrow(arguments);
      }
      file->Release();
    }
    link->Release();
  }
  if (initialized) CoUninitialize();
  return command;
}

// The suite installed into <scratch>\Program Files\Quellix (a folder with a
// blank, as the real one has).
class Installer : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string setup = QX_TEST_SETUP;  // a POSIX path: wine's drive Z: is the root
    for (char& c : setup) c = c == '/' ? '\\' : c;
    setup_ = "Z:" + setup;
    ASSERT_TRUE(Exists(setup_)) << setup_;
    folder_ = scratch_.Child("Program Files") + "\\Quellix";
  }
  void TearDown() override {
    // A failed test must not leave a scanner or entries behind.
    if (KeyExists(kUninstallKey, kSystemView)) RunToEnd("\"" + folder_ + "\\uninstall.exe\" /S _?=" + folder_);
  }

  long Install() { return RunToEnd("\"" + setup_ + "\" /S /D=" + folder_); }
  std::string InFolder(const char* name) const { return folder_ + "\\" + name; }

  // The uninstaller as "Apps & features" runs it silently; it hands the work
  // to a copy of itself in the temporary folder and returns, so the end is
  // when its entry is gone.
  void UninstallQuietly(const std::string& extra = "") {
    const std::string command = ReadString(kUninstallKey, "QuietUninstallString", kSystemView);
    ASSERT_EQ(RunToEnd(command + extra), 0) << command;
    ASSERT_TRUE(WaitFor([&] { return !KeyExists(kUninstallKey, kSystemView); }));
    // The copy removes the uninstaller last but one; give it its last step.
    ASSERT_TRUE(WaitFor([&] { return !Exists(InFolder("uninstall.exe")); }));
  }

  void ExpectNothingOfTheSuiteLeft() {
    for (const char* name : kProgramFiles) EXPECT_FALSE(Exists(InFolder(name))) << name;
    for (const char* name : kShortcuts) EXPECT_FALSE(Exists(CommonProgramsFolder() + "\\" + name)) << name;
    EXPECT_FALSE(Exists(CommonProgramsFolder()));
    EXPECT_EQ(ReadString(kRunKey, "Quellix Memory Scanner", kSystemView), "<none>");
    EXPECT_EQ(ReadString(kRunKey, "Crumbwatch", kSystemView), "<none>");
    EXPECT_EQ(ReadString(kSettingsKey, "QXLocation", kSettingsView), "<none>");
    EXPECT_EQ(ReadString(kSettingsKey, "QXCLLocation", kSettingsView), "<none>");
    EXPECT_FALSE(KeyExists(kUninstallKey, kSystemView));
    for (const SuiteProgram& program : kSuitePrograms) {
      EXPECT_TRUE(RunningFrom(folder_, program.file_name).empty()) << program.file_name;
    }
    for (const char* signal : kSignalFiles) EXPECT_FALSE(Exists(InFolder(signal))) << signal;
  }

  port::ScratchFolder scratch_{"installer"};
  std::string setup_;
  std::string folder_;
};

TEST_F(Installer, InstallsRunsUpdatesOverTheRunningScannerAndUninstallsKeepingTheQuarantine) {
  ASSERT_EQ(Install(), 0);

  // --- what the install leaves ---
  for (const char* name : kProgramFiles) EXPECT_TRUE(Exists(InFolder(name))) << name;
  EXPECT_TRUE(Exists(InFolder("Quarantine")));
  EXPECT_TRUE(Exists(InFolder("logs")));
  for (const char* name : kShortcuts) EXPECT_TRUE(Exists(CommonProgramsFolder() + "\\" + name)) << name;
  // The main program writes to its caller's console: the list opens in a
  // command prompt that stays.
  const std::string list_command = Lower(ShortcutCommand(CommonProgramsFolder() + "\\Quarantine list.lnk"));
  EXPECT_NE(list_command.find("\\cmd.exe /k \"\"" + Lower(InFolder("QuellixCl.exe")) + "\" /listquarantine\""),
            std::string::npos)
      << list_command;
  EXPECT_EQ(Lower(ShortcutCommand(CommonProgramsFolder() + "\\Tapwatch.lnk")), Lower(InFolder("tapwatch.exe")) + " ");
  EXPECT_EQ(ReadString(kSettingsKey, "QXLocation", kSettingsView), folder_);
  EXPECT_EQ(ReadString(kSettingsKey, "QXCLLocation", kSettingsView), folder_);
  const std::string run_scanner = ReadString(kRunKey, "Quellix Memory Scanner", kSystemView);
  EXPECT_EQ(run_scanner, "\"" + folder_ + "\\qxmemcheck.exe\" -start");
  EXPECT_EQ(ReadString(kRunKey, "Crumbwatch", kSystemView), "\"" + folder_ + "\\crumbwatch.exe\"");
  EXPECT_EQ(ReadString(kUninstallKey, "DisplayName", kSystemView), "Quellix");
  EXPECT_EQ(ReadString(kUninstallKey, "DisplayVersion", kSystemView), QX_VERSION);
  EXPECT_EQ(ReadString(kUninstallKey, "Publisher", kSystemView), "Quellix");
  EXPECT_EQ(ReadString(kUninstallKey, "UninstallString", kSystemView), "\"" + folder_ + "\\uninstall.exe\"");
  EXPECT_EQ(ReadString(kUninstallKey, "QuietUninstallString", kSystemView),
            "\"" + folder_ + "\\uninstall.exe\" /S");
  // The size in KiB of what was installed.
  uintmax_t bytes = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(port::WidePath(folder_))) {
    if (entry.is_regular_file()) bytes += entry.file_size();
  }
  const long estimated = std::stol(ReadString(kUninstallKey, "EstimatedSize", kSystemView));
  EXPECT_NEAR(static_cast<double>(estimated), static_cast<double>(bytes) / 1024, 64.0);

  // --- the scanner from its Run command finds the running sample pest, ends
  //     it and hands it to the main program, which quarantines its file ---
  const std::string pests = scratch_.Child("pests");
  std::filesystem::create_directories(pests);
  const std::string pest_path = pests + "\\" + standins::kSamplePestFile;
  std::filesystem::copy_file(port::WidePath(BinFolder() + "\\" + standins::kSamplePestFile), port::WidePath(pest_path));
  const std::string pest_bytes = ReadWhole(pest_path);
  ASSERT_FALSE(pest_bytes.empty());
  std::string error;
  ASSERT_TRUE(standins::WriteSamplePestDatabase(pest_path, folder_, &error)) << error;
  Process scanner;
  ASSERT_TRUE(scanner.Start(run_scanner));
  ASSERT_TRUE(WaitFor([&] { return FindWindowA("QXMEM_SysTray", nullptr) != nullptr; }));
  // A second start only changes what the running one does: act without asking.
  EXPECT_EQ(RunToEnd("\"" + folder_ + "\\qxmemcheck.exe\" /Auto /Quarantine"), 0);
  Process pest;
  ASSERT_TRUE(pest.Start("\"" + pest_path + "\"", pests));
  EXPECT_NE(pest.WaitExit(), -1) << "the scanner did not end the pest";
  const std::string action_log = InFolder("logs") + "\\" + mainprog::kLogFileName;
  ASSERT_TRUE(WaitFor([&] { return ReadWhole(action_log).find("\r\n") != std::string::npos; }))
      << "the main program logged nothing";
  EXPECT_FALSE(Exists(pest_path)) << "the pest's file is still in its place";
  // One line: the quarantine, done, of this pest at this path.
  const std::vector<std::string> lines = Lines(ReadWhole(action_log));
  ASSERT_EQ(lines.size(), 1u) << ReadWhole(action_log);
  const std::vector<std::string> fields = Fields(lines[0]);
  ASSERT_EQ(fields.size(), 6u) << lines[0];
  EXPECT_EQ(fields[1], "QUARANTINE");
  EXPECT_EQ(fields[2], "done") << fields[5];
  EXPECT_EQ(fields[3], standins::kSamplePestName);
  EXPECT_EQ(Lower(fields[4]), Lower(pest_path));
  // One entry in the index, for these very bytes, its encoded file beside it.
  const std::string quarantine = InFolder("Quarantine");
  mainprog::QuarantineIndex index;
  ASSERT_EQ(mainprog::LoadIndexFile(quarantine + "\\" + mainprog::kIndexFileName, &index),
            mainprog::IndexFileResult::kOk);
  ASSERT_EQ(index.entries.size(), 1u);
  const mainprog::QuarantineEntry& entry = index.entries[0];
  EXPECT_EQ(entry.pest_name, standins::kSamplePestName);
  EXPECT_EQ(Lower(entry.original_path), Lower(pest_path));
  EXPECT_EQ(entry.size, pest_bytes.size());
  EXPECT_TRUE(entry.digest == Sha256Of(pest_bytes.data(), pest_bytes.size()));
  const std::string stored = quarantine + "\\" + entry.stored_name;
  const std::string stored_bytes = ReadWhole(stored);
  EXPECT_EQ(stored_bytes.size(), pest_bytes.size() + 64) << stored;
  EXPECT_EQ(stored_bytes.find(pest_bytes.substr(0, 64)), std::string::npos) << "stored as it was, not encoded";
  ASSERT_TRUE(scanner.Running());

  // --- an update over the running scanner ends it and starts it again ---
  ASSERT_EQ(Install(), 0);
  EXPECT_EQ(scanner.WaitExit(), 0) << "ended by its exit signal, not killed";
  std::vector<uint32_t> restarted;
  EXPECT_TRUE(WaitFor([&] { return !(restarted = RunningFrom(folder_, "qxmemcheck.exe")).empty(); }));
  EXPECT_TRUE(WaitFor([&] { return FindWindowA("QXMEM_SysTray", nullptr) != nullptr; }));
  for (const char* signal : kSignalFiles) EXPECT_FALSE(Exists(InFolder(signal))) << signal;

  // --- the uninstall ends it again and keeps the user's quarantine ---
  const std::string index_text = ReadWhole(quarantine + "\\" + mainprog::kIndexFileName);
  const std::string log_text = ReadWhole(action_log);
  UninstallQuietly();
  ExpectNothingOfTheSuiteLeft();
  EXPECT_FALSE(WaitFor([] { return FindWindowA("QXMEM_SysTray", nullptr) != nullptr; }, 0));
  EXPECT_EQ(ReadWhole(quarantine + "\\" + mainprog::kIndexFileName), index_text);
  EXPECT_EQ(ReadWhole(stored), stored_bytes);
  EXPECT_EQ(ReadWhole(action_log), log_text);
}

TEST_F(Installer, UninstallAskedToRemoveTheDataLeavesNoFolder) {
  ASSERT_EQ(Install(), 0);
  std::ofstream(std::filesystem::path(port::WidePath(InFolder("Quarantine") + "\\kept.qx"))) << "quarantined";
  std::ofstream(std::filesystem::path(port::WidePath(InFolder("excluded.dat")))) << "x";
  UninstallQuietly(" /REMOVEDATA");
  ExpectNothingOfTheSuiteLeft();
  EXPECT_FALSE(Exists(folder_));
  EXPECT_FALSE(KeyExists(kSettingsKey, kSettingsView));
}

// The child window of the wizard whose text holds `part`, or null.
HWND ChildWithText(HWND wizard, const std::string& part) {
  for (const ui_driver::WindowInfo& child : ui_driver::ListChildWindows(wizard)) {
    if (ui_driver::TextOf(child.hwnd).find(part) != std::string::npos) return child.hwnd;
  }
  return nullptr;
}

// The setup program as a user runs it: the welcome page, the folder page
// showing the /D= folder, the install, the finish page whose ticked box
// starts the memory scanner from the install. The first and the last page
// are saved as the README's screenshots (installer_welcome.png,
// installer_finish.png beside this test).
TEST_F(Installer, TheWizardInstallsFromItsWelcomeToItsFinishPage) {
  constexpr int kNextButton = 1;  // NSIS: "Next", "Install", "Finish"
  Process setup;
  ASSERT_TRUE(setup.Start("\"" + setup_ + "\" /D=" + folder_));
  ui_driver::WindowQuery query;
  query.caption = "Quellix Setup";
  query.process_id = setup.Id();
  const HWND wizard = ui_driver::WaitForTopWindow(query, kGuardMs);
  ASSERT_NE(wizard, nullptr);
  ASSERT_TRUE(WaitFor([&] { return ChildWithText(wizard, "This will install Quellix " QX_VERSION) != nullptr; }));
  std::string error;
  EXPECT_TRUE(ui_driver::SaveWindowPng(wizard, BinFolder() + "\\installer_welcome.png", &error)) << error;

  ASSERT_TRUE(ui_driver::PressButton(wizard, kNextButton));
  ASSERT_TRUE(WaitFor([&] { return ChildWithText(wizard, folder_) != nullptr; })) << "the folder page shows /D=";
  ASSERT_TRUE(WaitFor([&] { return ui_driver::TextOf(ui_driver::FindControl(wizard, kNextButton)) == "&Install"; }));
  ASSERT_TRUE(ui_driver::PressButton(wizard, kNextButton));

  HWND start_scanner = nullptr;
  ASSERT_TRUE(WaitFor([&] {
    return (start_scanner = ChildWithText(wizard, "Start the memory scanner now")) != nullptr;
  })) << "no finish page";
  EXPECT_NE(ChildWithText(wizard, "Quellix " QX_VERSION " is installed."), nullptr);
  EXPECT_EQ(ui_driver::CheckState(start_scanner), BST_CHECKED);
  EXPECT_EQ(ui_driver::TextOf(ui_driver::FindControl(wizard, kNextButton)), "&Finish");
  EXPECT_TRUE(ui_driver::SaveWindowPng(wizard, BinFolder() + "\\installer_finish.png", &error)) << error;
  for (const char* name : kProgramFiles) EXPECT_TRUE(Exists(InFolder(name))) << name;
  EXPECT_EQ(ReadString(kSettingsKey, "QXCLLocation", kSettingsView), folder_);

  ASSERT_TRUE(ui_driver::PressButton(wizard, kNextButton));
  EXPECT_EQ(setup.WaitExit(), 0);
  EXPECT_TRUE(WaitFor([&] { return !RunningFrom(folder_, "qxmemcheck.exe").empty(); }))
      << "the ticked box did not start the scanner";
  UninstallQuietly();
  ExpectNothingOfTheSuiteLeft();
}

// The helper alone: the real scanner ends on its signal; a program that
// ignores the signals (the sample pest under tapwatch's name) is reported
// as still running and left alone; the signals are gone afterwards.
TEST(SetupHelper, EndsWhatListensReportsWhatDoesNotAndRemovesTheSignals) {
  port::ScratchFolder scratch("helper");
  const std::string folder = scratch.Child("app");
  std::filesystem::create_directories(folder);
  const std::string bin = BinFolder();
  for (const char* name : {"qxmemcheck.exe", "qxserver.dll", "qxengine.dll", "qxsetuphelper.exe"}) {
    std::filesystem::copy_file(bin + "\\" + name, folder + "\\" + name);
  }
  std::filesystem::copy_file(bin + "\\samplepest.exe", folder + "\\tapwatch.exe");
  // A database for the scanner, so that it starts without a message; it
  // lists a DLL, so no running program is a pest.
  std::string error;
  ASSERT_TRUE(standins::WriteSamplePestDatabase(folder + "\\qxengine.dll", folder, &error)) << error;
  Process scanner;
  Process stubborn;
  ASSERT_TRUE(scanner.Start("\"" + folder + "\\qxmemcheck.exe\" -start", folder));
  ASSERT_TRUE(stubborn.Start("\"" + folder + "\\tapwatch.exe\" /event=QuellixHelperTestStop", folder));
  ASSERT_TRUE(WaitFor([&] { return !RunningFrom(folder, "qxmemcheck.exe").empty(); }));
  ASSERT_TRUE(WaitFor([&] { return FindWindowA("QXMEM_SysTray", nullptr) != nullptr; }));

  const long code = RunToEnd("\"" + folder + "\\qxsetuphelper.exe\" stop \"" + folder + "\" 2");
  EXPECT_EQ(code, StopExitCode(kMemCheckBit | kTapwatchBit, kTapwatchBit));
  EXPECT_EQ(scanner.WaitExit(), 0);
  EXPECT_TRUE(stubborn.Running());
  for (const char* signal : kSignalFiles) EXPECT_FALSE(Exists(folder + "\\" + signal)) << signal;
  // Nothing running: nothing to do.
  EXPECT_EQ(RunToEnd("\"" + folder + "\\qxsetuphelper.exe\" stop \"" + scratch.Child("other") + "\" 1"), 0);
  EXPECT_EQ(RunToEnd("\"" + folder + "\\qxsetuphelper.exe\" stop"), kHelperFailed);
}

}  // namespace
}  // namespace qx::installer
