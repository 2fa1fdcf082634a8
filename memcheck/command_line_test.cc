#include "memcheck/command_line.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace qx::memcheck {
namespace {

struct Expected {
  uint8_t interactive, automatic, remove, quarantine, ignore;
  const char* extra;
  bool terminate, keylogger_prompt;
  int warnings;
};

struct Case {
  std::vector<std::string> arguments;
  Expected expected;
};

TEST(CommandLineTest, ArgumentsSetTheirOptions) {
  const Case kCases[] = {
      {{}, {1, 0, 0, 0, 0, "", false, false, 0}},
      {{"-start", "-STOP", "-Start"}, {1, 0, 0, 0, 0, "", false, false, 0}},
      {{"/Auto"}, {0, 1, 0, 0, 0, "", false, false, 0}},
      {{"/auto"}, {0, 1, 0, 0, 0, "", false, false, 0}},
      {{"/TW"}, {1, 0, 0, 0, 0, "", false, true, 0}},
      {{"/tw", "/AUTO", "/delete"}, {0, 1, 1, 0, 0, "", false, true, 0}},
      {{"/Quarantine"}, {1, 0, 0, 1, 0, "", false, false, 0}},
      {{"/IGNORE"}, {1, 0, 0, 0, 1, "", false, false, 0}},
      // The three action flags are mutually exclusive: each one met while
      // any is set is warned about, and set anyway.
      {{"/Delete", "/Delete"}, {1, 0, 1, 0, 0, "", false, false, 1}},
      {{"/Delete", "/Quarantine"}, {1, 0, 1, 1, 0, "", false, false, 1}},
      {{"/Ignore", "/Delete", "/Quarantine"}, {1, 0, 1, 1, 1, "", false, false, 2}},
      {{"/Auto", "/Auto"}, {0, 1, 0, 0, 0, "", false, false, 0}},
      // Everything else goes to the main program, each followed by a blank.
      {{"/x", "name=a b"}, {1, 0, 0, 0, 0, "/x name=a b ", false, false, 0}},
      {{"/Deletes", "Auto", "-start2", "/Auto"}, {0, 1, 0, 0, 0, "/Deletes Auto -start2 ", false, false, 0}},
      {{""}, {1, 0, 0, 0, 0, " ", false, false, 0}},
      // "/Terminate" ends parsing: what follows is not read.
      {{"/Terminate"}, {1, 0, 0, 0, 0, "", true, false, 0}},
      {{"/Auto", "/terminate", "/Delete", "x"}, {0, 1, 0, 0, 0, "", true, false, 0}},
      {{"/Delete", "/Delete", "/TERMINATE", "/Delete"}, {1, 0, 1, 0, 0, "", true, false, 1}},
  };
  for (const Case& c : kCases) {
    std::string trace;
    for (const std::string& a : c.arguments) trace += "[" + a + "]";
    SCOPED_TRACE(trace);
    const CommandLine r = ParseCommandLine(c.arguments);
    const desktop::MemScannerOptions& o = r.options;
    EXPECT_EQ(o.interactive, c.expected.interactive);
    EXPECT_EQ(o.automatic, c.expected.automatic);
    EXPECT_EQ(o.remove, c.expected.remove);
    EXPECT_EQ(o.quarantine, c.expected.quarantine);
    EXPECT_EQ(o.email, 0);
    EXPECT_EQ(o.ignore, c.expected.ignore);
    EXPECT_STREQ(o.email_address, "");
    EXPECT_STREQ(o.extra_arguments, c.expected.extra);
    EXPECT_EQ(r.terminate, c.expected.terminate);
    EXPECT_EQ(r.keylogger_prompt, c.expected.keylogger_prompt);
    EXPECT_EQ(r.mutually_exclusive_warnings, c.expected.warnings);
    EXPECT_EQ(r.dropped_extra_arguments, 0);
  }
}

// The field holds 255 characters: arguments that would pass that are left
// out whole, and so is everything after the first one left out.
TEST(CommandLineTest, ExtraArgumentsAreCutAtAWholeArgument) {
  const std::string a127(127, 'a'), b126(126, 'b'), c254(254, 'c'), d255(255, 'd');
  struct CutCase {
    std::vector<std::string> arguments;
    std::string extra;
    int dropped;
  };
  const CutCase kCases[] = {
      {{a127, b126}, a127 + " " + b126 + " ", 0},          // exactly 255 characters
      {{a127, b126, "c"}, a127 + " " + b126 + " ", 1},     // no room for "c "
      {{c254}, c254 + " ", 0},
      {{d255, "x"}, "", 2},                                // 256 with its blank; "x" follows it out
      {{"x", d255, "y", "/Auto"}, "x ", 2},                // options after the cut still count
      {{a127, a127, "z"}, a127 + " ", 2},
  };
  for (const CutCase& c : kCases) {
    SCOPED_TRACE(c.extra.size());
    const CommandLine r = ParseCommandLine(c.arguments);
    EXPECT_EQ(std::string(r.options.extra_arguments), c.extra);
    EXPECT_LE(std::strlen(r.options.extra_arguments), desktop::kMemScannerTextSize - 1);
    EXPECT_EQ(r.dropped_extra_arguments, c.dropped);
  }
  EXPECT_EQ(ParseCommandLine({"x", d255, "y", "/Auto"}).options.automatic, 1);
}

TEST(CommandLineTest, ArgvSkipsTheProgramName) {
  const char* argv[] = {"qxmemcheck.exe", "/Auto", "more", nullptr};
  const CommandLine r = ParseCommandLine(3, argv);
  EXPECT_EQ(r.options.automatic, 1);
  EXPECT_STREQ(r.options.extra_arguments, "more ");
  EXPECT_STREQ(ParseCommandLine(1, argv).options.extra_arguments, "");
}

}  // namespace
}  // namespace qx::memcheck
