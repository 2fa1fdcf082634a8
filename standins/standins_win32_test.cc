// The stand-ins as the suite's programs meet them: QuellixCl.exe started
// with a command line, and samplepest.exe running among the processes.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/port/scratch_folder.h"
#include "common/process/process_enumerator.h"
#include "common/process/test_child_process.h"
#include "standins/samplepest_database.h"

namespace qx::standins {
namespace {

constexpr char kSettingsKey[] = "SOFTWARE\\Hollenby\\Quellix";
constexpr char kExitCodeValue[] = "QuellixClExitCode";
constexpr DWORD kExitWaitMs = 30000;  // a guard against a hang, not a speed goal

using qx::test_support::BesideSelf;

// A missing file gives an empty string.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Starts `application` with exactly `command_line` and returns its exit
// code, or -1 when it cannot be started or does not end.
long RunExactly(const std::string& application, std::string command_line) {
  // Passing the application separately lets the command line be any text, even one whose first
  // word is not the program; CreateProcessA may write into the command-line buffer, so
  // command_line is a copy taken by value.
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessA(application.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &info)) {
    return -1;
  }
  // On failure or timeout the code stays 0xFFFFFFFF, which reads as -1 in Windows' 32-bit long.
  DWORD code = static_cast<DWORD>(-1);
  if (WaitForSingleObject(info.hProcess, kExitWaitMs) == WAIT_OBJECT_0) GetExitCodeProcess(info.hProcess, &code);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return static_cast<long>(code);
}

// The exit-code setting, restored afterwards.
class ExitCodeSetting {
 public:
  // The suite's key, in the 32-bit view where it lives.
  ExitCodeSetting() {
    RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &key_,
                    nullptr);
  }
  ~ExitCodeSetting() {
    Remove();
    if (key_) RegCloseKey(key_);
  }
  bool SetDword(DWORD value) {
    return RegSetValueExA(key_, kExitCodeValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) ==
           ERROR_SUCCESS;
  }
  bool SetString(const char* text) {
    // The size counts the terminating zero, as REG_SZ data includes it.
    return RegSetValueExA(key_, kExitCodeValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                          static_cast<DWORD>(strlen(text) + 1)) == ERROR_SUCCESS;
  }
  void Remove() {
    if (key_) RegDeleteValueA(key_, kExitCodeValue);
  }

 private:
  HKEY key_ = nullptr;
};

class QuellixClStandInTest : public ::testing::Test {
 protected:
  // A private copy, so that its log is this test's alone.
  void SetUp() override {
    program_ = folder_.Child("QuellixCl.exe");
    std::filesystem::copy_file(BesideSelf("QuellixCl.exe"), program_);
  }
  std::string Log() { return ReadWholeFile(folder_.Child("QuellixCl.log")); }

  port::ScratchFolder folder_{"quellixcl"};
  std::string program_;
};

// Each run must append exactly its command line and CR LF: a quoted program with a quoted path and
// options, blanks, a tab and an unbalanced quote left as typed, and the program alone. Comparing
// the whole log after every run shows earlier lines stay untouched.
TEST_F(QuellixClStandInTest, AppendsItsExactCommandLineOneLinePerRun) {
  const std::string lines[] = {
      "\"" + program_ + "\" \"C:\\Program Files\\pest dir\\sample pest.exe\" /NoSound /NoLogAfter /NoPause "
          "/Delete /Pest=\"Trojan.SamplePest\"",
      program_ + "  two  blanks\tand a tab \"unbalanced",
      "\"" + program_ + "\"",
  };
  std::string expected;
  for (const std::string& line : lines) {
    EXPECT_EQ(RunExactly(program_, line), 0);
    expected += line + "\r\n";
    EXPECT_EQ(Log(), expected);
  }
}

TEST_F(QuellixClStandInTest, ExitsWithTheConfiguredCode) {
  ExitCodeSetting setting;
  struct Case {
    const char* what;
    bool dword;
    DWORD value;
    long expected;
  };
  // 1000 shows that codes above 255 come through whole; the string "5" is ignored for its type,
  // giving 0 rather than 5.
  for (const Case& c : {Case{"a DWORD", true, 7, 7}, Case{"zero", true, 0, 0}, Case{"a large code", true, 1000, 1000},
                        Case{"a string instead of a DWORD", false, 0, 0}}) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.dword ? setting.SetDword(c.value) : setting.SetString("5"));
    EXPECT_EQ(RunExactly(program_, "\"" + program_ + "\" x"), c.expected);
  }
  setting.Remove();
  EXPECT_EQ(RunExactly(program_, "\"" + program_ + "\" x"), 0) << "no value: 0";
  // Every run in this test logged the same command line, so finding it once is enough.
  EXPECT_NE(Log().find("\" x\r\n"), std::string::npos);
}

bool IsListed(uint32_t process_id, std::string* base_name) {
  ProcessEnumerator lister;
  // A failed listing counts as not listed, so WaitListed simply tries again.
  if (!lister.ListProcesses()) return false;
  for (const ProcessRecord& record : lister.processes()) {
    if (record.processId != process_id) continue;
    *base_name = record.baseName;
    return true;
  }
  return false;
}

// The lister may miss a process whose start-up has not finished: poll.
bool WaitListed(uint32_t process_id, std::string* base_name) {
  // 200 tries 50 ms apart give up after about 10 seconds.
  for (int i = 0; i < 200; ++i) {
    if (IsListed(process_id, base_name)) return true;
    Sleep(50);
  }
  return false;
}

// The process id keeps concurrent test runs off each other's event; each test adds its own suffix.
std::string UniqueEvent() { return "QxSamplePestTest" + std::to_string(GetCurrentProcessId()); }

TEST(SamplePestStandInTest, RunsVisiblyUntilItsEventIsSet) {
  const std::string event = UniqueEvent() + "a";
  test_support::ChildProcess pest;
  ASSERT_TRUE(pest.Start(BesideSelf(kSamplePestFile), {"/event=" + event}));
  std::string base_name;
  ASSERT_TRUE(WaitListed(pest.id(), &base_name));
  EXPECT_STRCASEEQ(base_name.c_str(), kSamplePestFile);
  // Still listed after 200 ms shows the program waits rather than exiting at once.
  Sleep(200);
  ASSERT_TRUE(IsListed(pest.id(), &base_name)) << "still waiting";

  // With the same name CreateEventA opens the event the child made, so setting it releases the
  // child's wait.
  HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, event.c_str());
  ASSERT_NE(stop, nullptr);
  SetEvent(stop);
  EXPECT_EQ(pest.Wait(), 0);
  CloseHandle(stop);
  EXPECT_FALSE(IsListed(pest.id(), &base_name));
}

TEST(SamplePestStandInTest, StopCommandEndsEveryCopyOnTheEvent) {
  const std::string event = UniqueEvent() + "b";
  test_support::ChildProcess first, second, stopper;
  ASSERT_TRUE(first.Start(BesideSelf(kSamplePestFile), {"/event=" + event}));
  // /EVENT= in upper case checks that option names match in any case.
  ASSERT_TRUE(second.Start(BesideSelf(kSamplePestFile), {"/EVENT=" + event}));
  std::string base_name;
  ASSERT_TRUE(WaitListed(first.id(), &base_name));
  ASSERT_TRUE(WaitListed(second.id(), &base_name));
  // One /stop run sets the manual-reset event, which stays set and so ends both waiting copies.
  ASSERT_TRUE(stopper.Start(BesideSelf(kSamplePestFile), {"/stop", "/event=" + event}));
  EXPECT_EQ(stopper.Wait(), 0);
  EXPECT_EQ(first.Wait(), 0);
  EXPECT_EQ(second.Wait(), 0);
}

TEST(SamplePestStandInTest, RefusesUnknownArguments) {
  test_support::ChildProcess pest;
  ASSERT_TRUE(pest.Start(BesideSelf(kSamplePestFile), {"/frobnicate"}));
  // An unknown argument ends the program with 2 before it makes any event.
  EXPECT_EQ(pest.Wait(), 2);
}

}  // namespace
}  // namespace qx::standins
