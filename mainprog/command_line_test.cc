/*
 * Checks the command line in two stages: SplitCommandLine against a table of Windows quoting
 * cases, then ParseArguments on the split text. The launcher test builds each line with
 * desktop::BuildMainProgramCommandLine and parses it back, so a change on either side that breaks
 * the hand-over fails here. Refusals lists lines that must fail with a non-empty reason.
 */
#include "mainprog/command_line.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "desktop/main_program_command.h"

namespace qx::mainprog {
namespace {

std::vector<std::string> Texts(const std::vector<Argument>& arguments) {
  std::vector<std::string> texts;
  for (const Argument& a : arguments) texts.push_back(a.text);
  return texts;
}

TEST(SplitCommandLineTest, WindowsRules) {
  struct Case {
    const char* line;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"prog.exe", {}},
      {"prog.exe   a  b\tc ", {"a", "b", "c"}},
      {"\"C:\\Program Files\\QX\\QuellixCl.exe\" \"C:\\a b\\x.exe\" /NoPause", {"C:\\a b\\x.exe", "/NoPause"}},
      {"p.exe /Pest=\"Trojan.Sample Pest\"", {"/Pest=Trojan.Sample Pest"}},
      {"p.exe a\\\\\"b c\"", {"a\\b c"}},           // 2n backslashes: n, then the quote groups
      {"p.exe a\\\"b", {"a\"b"}},                      // 2n+1: n and a literal quote
      {"p.exe a\\b\\\\c", {"a\\b\\\\c"}},              // backslashes not before a quote stay
      {"p.exe \"a\"\"b\" c", {"a\"b", "c"}},           // "" inside a group
      {"p.exe \"unclosed tail", {"unclosed tail"}},
      {"p.exe \"\"", {""}},
      // The program path with blanks, unquoted: taken back up to ".exe".
      {"C:\\Program Files\\Quellix\\QuellixCl.exe \"C:\\p.exe\" /Delete", {"C:\\p.exe", "/Delete"}},
      // No piece ends in ".exe": nothing is taken.
      {"C:\\prog \"x\" y", {"x", "y"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Texts(SplitCommandLine(c.line)), c.expected) << c.line;
  }
  const std::vector<Argument> quoted = SplitCommandLine("p.exe \"a\" b");
  ASSERT_EQ(quoted.size(), 2u);
  EXPECT_TRUE(quoted[0].quoted);
  EXPECT_FALSE(quoted[1].quoted);
}

// Splits and parses a line, failing the test with the reason when it is refused; the returned
// Command is meaningful only after success.
Command Parse(const std::string& line) {
  Command command;
  std::string error;
  EXPECT_TRUE(ParseArguments(SplitCommandLine(line), &command, &error)) << line << ": " << error;
  return command;
}

// The exact lines the shared launcher builds for the memory scanner and the
// keylogger detector, read back.
TEST(ParseArgumentsTest, TheLaunchersLinesAreAccepted) {
  struct Case {
    const char* what;
    uint8_t remove, quarantine, ignore, email;
    const char* extra;
    const char* settings_text;  // null: no "QXFSCLCommandLine"
    const char* pest;
    HandOverAction action;
    bool conflicting;
    std::vector<std::string> ignored;
  };
  const Case cases[] = {
      {"scanner, no action", 0, 0, 0, 0, "", nullptr, "Trojan.SamplePest", HandOverAction::kReport, false, {}},
      {"scanner /Delete", 1, 0, 0, 0, "", nullptr, "Trojan.SamplePest", HandOverAction::kDelete, false, {}},
      {"scanner /Quarantine with extra arguments", 0, 1, 0, 0, "-x /Y ", nullptr, "Trojan.SamplePest",
       HandOverAction::kQuarantine, false, {"-x", "/Y"}},
      {"scanner /Ignore with a settings text", 0, 0, 1, 0, "", "/Silent /Scan C:\\", "Trojan.SamplePest",
       HandOverAction::kIgnore, false, {"/Silent", "/Scan", "C:\\"}},
      {"scanner, both delete and quarantine", 1, 1, 0, 0, "", nullptr, "Trojan.SamplePest",
       HandOverAction::kQuarantine, true, {}},
      {"scanner, all three", 1, 1, 1, 0, "", nullptr, "", HandOverAction::kIgnore, true, {}},
      {"mail", 0, 1, 0, 1, "", nullptr, "Trojan.SamplePest", HandOverAction::kQuarantine, false, {}},
      {"detector quarantine", 0, 1, 0, 0, "", nullptr, "Generic_KeyLogger", HandOverAction::kQuarantine, false, {}},
      {"detector delete", 1, 0, 0, 0, "", nullptr, "Generic_KeyLogger", HandOverAction::kDelete, false, {}},
  };
  // A path with blanks, so the launcher must quote it and the split must keep it as one argument.
  const std::string pest_path = "C:\\Users\\Ann Lee\\AppData\\pest file.exe";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    desktop::MainProgramRequest request;
    // A program path without blanks that ends in .exe, so splitting drops it as one piece with
    // nothing to rejoin.
    request.program_path = "C:\\PROGRA~1\\Quellix\\QuellixCl.exe";
    request.pest_path = pest_path;
    if (c.settings_text != nullptr) request.settings_text = std::string(c.settings_text);
    request.options.remove = c.remove;
    request.options.quarantine = c.quarantine;
    request.options.ignore = c.ignore;
    request.options.email = c.email;
    // strcpy fills the option's fixed character arrays; the address is set for every case, but the
    // parse should show it only where email is 1.
    std::strcpy(request.options.email_address, "ann@example.org");
    std::strcpy(request.options.extra_arguments, c.extra);
    request.pest_name = c.pest;
    std::string line;
    ASSERT_EQ(desktop::BuildMainProgramCommandLine(request, &line), desktop::CommandLineResult::kOk);
    const Command command = Parse(line);
    EXPECT_EQ(command.verb, Verb::kHandOver);
    EXPECT_EQ(command.path, pest_path);
    EXPECT_EQ(command.action, c.action);
    EXPECT_EQ(command.conflicting, c.conflicting);
    EXPECT_EQ(command.pest_name, c.pest);
    // The launcher adds /NoSound, /NoLogAfter and /NoPause in every case, whatever the options
    // ask.
    EXPECT_TRUE(command.no_sound && command.no_log_after && command.no_pause);
    EXPECT_EQ(command.mail, c.email == 1);
    EXPECT_EQ(command.mail_address, c.email == 1 ? "ann@example.org" : "");
    // The settings text holds /Scan, and it must land in ignored; this is what keeps a settings
    // text from running an own command.
    EXPECT_EQ(command.ignored, c.ignored) << "own commands in a hand-over are ignored, never run";
  }
}

TEST(ParseArgumentsTest, SwitchesInAnyLetterCase) {
  const Command command = Parse("q.exe \"C:\\x.exe\" /nosound /NOLOGAFTER /nOpAuSe /QUARANTINE /pest=\"A b\" "
                                "/EMAILTO=a@b");
  EXPECT_TRUE(command.no_sound && command.no_log_after && command.no_pause);
  EXPECT_EQ(command.action, HandOverAction::kQuarantine);
  EXPECT_EQ(command.pest_name, "A b");
  EXPECT_EQ(command.mail_address, "a@b");
  EXPECT_EQ(Parse("q.exe \"C:\\x.exe\" /delete").action, HandOverAction::kDelete);
  EXPECT_EQ(Parse("q.exe \"C:\\x.exe\" /IGNORE").action, HandOverAction::kIgnore);
  // An unquoted path without a leading slash is a hand-over too; no_pause stays false because no
  // switch followed it.
  EXPECT_FALSE(Parse("q.exe C:\\x.exe").no_pause) << "an unquoted path is a hand-over too";
}

TEST(ParseArgumentsTest, OwnCommands) {
  Command c = Parse("q.exe /scan C:\\dir");
  EXPECT_EQ(c.verb, Verb::kScan);
  EXPECT_EQ(c.path, "C:\\dir");
  EXPECT_EQ(Parse("q.exe /LISTQUARANTINE").verb, Verb::kListQuarantine);
  EXPECT_EQ(Parse("q.exe /?").verb, Verb::kHelp);
  c = Parse("q.exe /Restore 17");
  EXPECT_EQ(c.verb, Verb::kRestore);
  EXPECT_EQ(c.id, 17u);
  EXPECT_TRUE(c.restore_to.empty());
  EXPECT_FALSE(c.force);
  // /force comes before /to here: the switches after the id may come in any order.
  c = Parse("q.exe /restore 3 /force /to \"D:\\back up\\x.exe\"");
  EXPECT_EQ(c.id, 3u);
  EXPECT_TRUE(c.force);
  EXPECT_EQ(c.restore_to, "D:\\back up\\x.exe");
  // The largest 32-bit id is accepted; the next value up is among the refusals.
  c = Parse("q.exe /Purge 4294967295");
  EXPECT_EQ(c.verb, Verb::kPurge);
  EXPECT_EQ(c.id, 4294967295u);
}

TEST(ParseArgumentsTest, Refusals) {
  // Each line fails in a different branch: no arguments, an empty file, a misplaced or unknown
  // switch, a wrong argument count, a bad id, or /To or /Force used alone or with the wrong
  // command.
  const char* lines[] = {
      "q.exe",                          // nothing to do
      "q.exe \"\"",                     // an empty file
      "q.exe /Delete \"C:\\x.exe\"",    // a switch before the file
      "q.exe /Frobnicate",
      "q.exe /Scan",                    // no path
      "q.exe /Scan a b",
      "q.exe /ListQuarantine x",
      "q.exe /? x",
      "q.exe /Restore",
      "q.exe /Restore 0",
      "q.exe /Restore -1",
      "q.exe /Restore 4294967296",
      "q.exe /Restore 1x",
      "q.exe /Restore 1 /To",           // /To without a path
      "q.exe /Restore 1 /To a /To b",
      "q.exe /Restore 1 /Delete",
      "q.exe /Purge 1 /Force",          // /Force is for restores
      "q.exe /To x",
      "q.exe /Force",
  };
  for (const char* line : lines) {
    Command command;
    std::string error;
    EXPECT_FALSE(ParseArguments(SplitCommandLine(line), &command, &error)) << line;
    EXPECT_FALSE(error.empty()) << line;
  }
}

}  // namespace
}  // namespace qx::mainprog
