#include "desktop/main_program_command.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace qx::desktop {
namespace {

constexpr char kProgram[] = "C:\\QX\\QuellixCl.exe";
constexpr char kPest[] = "C:\\bad\\pest.exe";
const std::string kHead = std::string(kProgram) + " \"" + kPest + "\"";

MemScannerOptions Options(uint8_t remove, uint8_t quarantine, uint8_t ignore, const char* extra = "",
                          const char* mail = nullptr) {
  MemScannerOptions options;
  options.remove = remove;
  options.quarantine = quarantine;
  options.ignore = ignore;
  std::strncpy(options.extra_arguments, extra, kMemScannerTextSize - 1);
  if (mail != nullptr) {
    options.email = 1;
    std::strncpy(options.email_address, mail, kMemScannerTextSize - 1);
  }
  return options;
}

struct Case {
  const char* what;
  std::optional<std::string> settings_text;
  MemScannerOptions options;
  std::string pest_name;
  std::string expected;  // after the program and pest path
};

TEST(MainProgramCommandTest, PartsInTheirOrder) {
  const Case cases[] = {
      {"nothing set, no name", std::nullopt, Options(0, 0, 0), "", " /NoSound /NoLogAfter /NoPause"},
      {"pest name quoted last", std::nullopt, Options(0, 0, 0), "Sample.Pest",
       " /NoSound /NoLogAfter /NoPause /Pest=\"Sample.Pest\""},
      {"delete before quarantine, both before the name", std::nullopt, Options(1, 1, 0), "P",
       " /NoSound /NoLogAfter /NoPause /Delete /Quarantine /Pest=\"P\""},
      {"every action with mail", std::nullopt, Options(1, 1, 1, "", "a@b.example"), "P",
       " /NoSound /NoLogAfter /NoPause /Delete /Quarantine /Ignore /emailto=a@b.example /Pest=\"P\""},
      {"extra arguments keep their own blank: two blanks", std::nullopt, Options(0, 0, 0, "-x -y "), "",
       " -x -y  /NoSound /NoLogAfter /NoPause"},
      {"settings text before the extra arguments", std::string("/Log=\"C:\\l og\""), Options(1, 0, 0, "-x "), "",
       " /Log=\"C:\\l og\" -x  /NoSound /NoLogAfter /NoPause /Delete"},
      {"present but empty settings text adds its blank", std::string(""), Options(0, 0, 0), "",
       "  /NoSound /NoLogAfter /NoPause"},
      {"mail flag with empty address", std::nullopt, Options(0, 0, 0, "", ""), "",
       " /NoSound /NoLogAfter /NoPause /emailto="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string line;
    ASSERT_EQ(BuildMainProgramCommandLine({kProgram, kPest, c.settings_text, c.options, c.pest_name}, &line),
              CommandLineResult::kOk);
    EXPECT_EQ(line, kHead + c.expected);
  }
}

TEST(MainProgramCommandTest, ProgramPathWithABlankIsQuoted) {
  // A volume without short names leaves the folder's blanks in place.
  std::string line;
  ASSERT_EQ(BuildMainProgramCommandLine(
                {"C:\\Program Files\\QuellixCl.exe", kPest, std::nullopt, Options(0, 0, 0), ""}, &line),
            CommandLineResult::kOk);
  EXPECT_EQ(line, std::string("\"C:\\Program Files\\QuellixCl.exe\" \"") + kPest + "\"" + kFixedSwitches);
}

TEST(MainProgramCommandTest, QuotesCannotAddSwitches) {
  std::string line = "unchanged";
  // A path holding a quote, or ending in a backslash (which would escape the
  // closing quote), is refused.
  for (const char* pest : {"C:\\a\" /Delete \"b.exe", "C:\\dir\\", ""}) {
    SCOPED_TRACE(pest);
    EXPECT_EQ(BuildMainProgramCommandLine({kProgram, pest, std::nullopt, Options(0, 0, 0), ""}, &line),
              CommandLineResult::kBadPestPath);
  }
  EXPECT_EQ(BuildMainProgramCommandLine({"C:\\\"x\\QuellixCl.exe", kPest, std::nullopt, Options(0, 0, 0), ""}, &line),
            CommandLineResult::kBadProgramPath);
  EXPECT_EQ(line, "unchanged");

  // The name loses its quotes and trailing backslashes and stays one argument.
  struct NameCase {
    const char* name;
    const char* part;  // expected pest name part, empty for none
  };
  const NameCase names[] = {
      {"Evil\" /Delete /emailto=x@y \"", " /Pest=\"Evil /Delete /emailto=x@y \""},
      {"Trailing\\\\", " /Pest=\"Trailing\""},
      {"\"\"", ""},
  };
  for (const NameCase& n : names) {
    SCOPED_TRACE(n.name);
    ASSERT_EQ(BuildMainProgramCommandLine({kProgram, kPest, std::nullopt, Options(0, 0, 0), n.name}, &line),
              CommandLineResult::kOk);
    EXPECT_EQ(line, kHead + kFixedSwitches + n.part);
  }

  // A mail address that would split into several arguments leaves the mail
  // switch out.
  for (const char* address : {"a@b /Delete", "a@b\t/Delete", "a\"@b"}) {
    ASSERT_EQ(BuildMainProgramCommandLine({kProgram, kPest, std::nullopt, Options(0, 0, 0, "", address), ""}, &line),
              CommandLineResult::kOk);
    EXPECT_EQ(line, kHead + kFixedSwitches);
  }

  // An unclosed quote in the optional texts would swallow the switches after
  // it: the argument that opens it is left out, with what follows.
  ASSERT_EQ(BuildMainProgramCommandLine({kProgram, kPest, std::string("/a \"open /b"), Options(1, 0, 0, "-x \"y "),
                                         ""},
                                        &line),
            CommandLineResult::kOk);
  EXPECT_EQ(line, kHead + " /a -x" + kFixedSwitches + " /Delete");
}

TEST(MainProgramCommandTest, CutAtWholeArgument) {
  struct CutCase {
    const char* text;
    size_t max;
    const char* kept;
  };
  const CutCase cases[] = {
      {"", 0, ""},
      {"abc def ", 8, "abc def "},   // fits: kept as it is
      {"abc def ", 7, "abc def"},    // the trailing blank goes, no argument is cut
      {"abc def", 6, "abc"},
      {"abc def", 2, ""},
      {"\"a b\" c", 5, "\"a b\""},  // a blank inside quotes does not end an argument
      {"\"a b\" c", 4, ""},
      {"a \"b c", 20, "a"},         // unclosed quote: not a whole argument
      {"a\tb", 2, "a"},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + std::to_string(c.max));
    EXPECT_EQ(CutAtWholeArgument(c.text, c.max), c.kept);
  }
}

TEST(MainProgramCommandTest, LongLinesAreCutAtWholeArguments) {
  const std::string program = "C:\\" + std::string(240, 'p') + "\\QuellixCl.exe";  // 257 characters
  const std::string pest = "C:\\" + std::string(150, 'f') + ".exe";                  // 157 characters
  const std::string head = program + " \"" + pest + "\"";                            // 417
  std::string line;

  // The required part leaves 511 - 417 - 30 - 8 = 56 characters. The name
  // part (21) comes first, then the settings text's arguments, then the
  // extra arguments' - each whole or not at all.
  MemScannerOptions options = Options(1, 0, 0, "-e1 -e2222 ");
  const std::string settings = "/s1=" + std::string(20, 's') + " /s2=" + std::string(20, 't');  // 24 + 1 + 24
  ASSERT_EQ(BuildMainProgramCommandLine({program, pest, settings, options, "TwelveChars1"}, &line),
            CommandLineResult::kOk);
  EXPECT_EQ(line, head + " /s1=" + std::string(20, 's') + " -e1" + kFixedSwitches + " /Delete /Pest=\"TwelveChars1\"");
  EXPECT_LE(line.size(), kCommandLineCapacity - 1);

  // Exactly 511 characters is accepted; one more drops the name part whole.
  const size_t room = 511 - head.size() - std::strlen(kFixedSwitches) - std::strlen(" /Pest=\"\"");
  ASSERT_EQ(BuildMainProgramCommandLine({program, pest, std::nullopt, Options(0, 0, 0), std::string(room, 'n')}, &line),
            CommandLineResult::kOk);
  EXPECT_EQ(line.size(), 511u);
  ASSERT_EQ(
      BuildMainProgramCommandLine({program, pest, std::nullopt, Options(0, 0, 0), std::string(room + 1, 'n')}, &line),
      CommandLineResult::kOk);
  EXPECT_EQ(line, head + kFixedSwitches);

  // When the required part alone does not fit, nothing is started.
  const std::string long_pest = "C:\\" + std::string(210, 'f') + ".exe";
  EXPECT_EQ(BuildMainProgramCommandLine({program, long_pest, std::nullopt, Options(1, 1, 1), ""}, &line),
            CommandLineResult::kTooLong);
  EXPECT_EQ(BuildMainProgramCommandLine({"C:\\" + std::string(260, 'p'), kPest, std::nullopt, Options(0, 0, 0), ""},
                                        &line),
            CommandLineResult::kBadProgramPath);
}

// The line goes to the system as UTF-16, so its limits count UTF-16 units:
// a CJK character (three UTF-8 bytes) is one, a character beyond the basic
// plane (four bytes) two. The path itself is passed through unchanged.
TEST(MainProgramCommandTest, LimitsCountCharactersOfTheWideLine) {
  const std::string cjk = "\xE6\x97\xA5";          // one character, three bytes
  const std::string astral = "\xF0\x9F\x98\x80";   // two units, four bytes
  EXPECT_EQ(CommandLineLength(cjk + "a" + astral), 4u);
  EXPECT_EQ(CommandLineLength("caf\xC3\xA9"), 4u);

  const std::string program = "C:\\QX\\QuellixCl.exe";  // 19
  std::string pest = "C:\\";
  for (int i = 0; i < 150; ++i) pest += cjk;  // 450 bytes, 150 characters
  pest += ".exe";                             // 157 characters
  std::string line;
  ASSERT_EQ(BuildMainProgramCommandLine({program, pest, std::nullopt, Options(1, 0, 0), "Sample.Pest"}, &line),
            CommandLineResult::kOk);
  EXPECT_EQ(line, program + " \"" + pest + "\"" + kFixedSwitches + " /Delete /Pest=\"Sample.Pest\"");

  // Exactly 511 characters is accepted, one more drops the name part whole,
  // whatever the bytes.
  const size_t used = CommandLineLength(program + " \"" + pest + "\"") + std::strlen(kFixedSwitches) +
                      std::strlen(" /Pest=\"\"");
  std::string name;
  while (CommandLineLength(name) + 2 <= 511 - used) name += astral;
  if (CommandLineLength(name) < 511 - used) name += "n";
  ASSERT_EQ(BuildMainProgramCommandLine({program, pest, std::nullopt, Options(0, 0, 0), name}, &line),
            CommandLineResult::kOk);
  EXPECT_EQ(CommandLineLength(line), 511u);
  ASSERT_EQ(BuildMainProgramCommandLine({program, pest, std::nullopt, Options(0, 0, 0), name + "n"}, &line),
            CommandLineResult::kOk);
  EXPECT_EQ(line, program + " \"" + pest + "\"" + kFixedSwitches);

  // Arguments are cut by characters too.
  EXPECT_EQ(CutAtWholeArgument(cjk + cjk + " " + cjk, 2), cjk + cjk);
  EXPECT_EQ(CutAtWholeArgument(cjk + cjk + " " + cjk, 4), cjk + cjk + " " + cjk);
}

TEST(MainProgramCommandTest, UnterminatedFieldsAreReadWithinTheirSize) {
  MemScannerOptions options;
  std::memset(options.extra_arguments, 'x', kMemScannerTextSize);  // no terminator
  options.email = 1;
  std::memset(options.email_address, 'm', kMemScannerTextSize);
  std::string line;
  ASSERT_EQ(BuildMainProgramCommandLine({"Q.exe", "p", std::nullopt, options, ""}, &line), CommandLineResult::kOk);
  // The mail switch fits; the 255-character argument no longer does and is
  // left out whole.
  EXPECT_EQ(line, std::string("Q.exe \"p\"") + kFixedSwitches + " /emailto=" + std::string(255, 'm'));
}

}  // namespace
}  // namespace qx::desktop
