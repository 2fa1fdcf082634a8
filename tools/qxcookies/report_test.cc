/*
 * Tests ExitStatus against a table of store results, and checks that control bytes and quotes in
 * cookie names cannot break either output format.
 */
#include "tools/qxcookies/report.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace qx::qxcookies {
namespace {

using crumbwatch::StoreStatus;

// The listed cookies are default-constructed, because only their number matters to ExitStatus; a
// test that prints them fills in the fields it needs.
StoreResult Result(StoreStatus status, size_t listed, size_t unexamined = 0) {
  StoreResult result;
  result.store.browser = "firefox";
  result.store.profile = "p";
  result.report.status = status;
  result.report.listed.resize(listed);
  result.report.unexamined = unexamined;
  return result;
}

// Found beats untouched, untouched beats nothing; a clean that did not
// commit removed nothing, whatever it had found.
TEST(QxcookiesReportTest, ExitStatusSaysWhatHappened) {
  const struct {
    std::vector<StoreResult> results;
    bool clean;
    int expected;
  } cases[] = {
      {{}, false, kExitNothing},
      {{Result(StoreStatus::kOk, 0)}, true, kExitNothing},
      {{Result(StoreStatus::kOk, 2)}, false, kExitFound},
      {{Result(StoreStatus::kOk, 2), Result(StoreStatus::kBusy, 0)}, true, kExitFound},
      {{Result(StoreStatus::kOk, 0), Result(StoreStatus::kDamaged, 0)}, false, kExitIncomplete},
      {{Result(StoreStatus::kInUse, 3)}, true, kExitIncomplete},
      {{Result(StoreStatus::kOk, 0, 1)}, true, kExitIncomplete},
      {{Result(StoreStatus::kMissing, 0)}, true, kExitNothing},
  };
  // n numbers the cases so a failure names one. Case 5, an in-use store whose 3 cookies a clean
  // did not remove, must give 2, not 1.
  int n = 0;
  for (const auto& c : cases) EXPECT_EQ(ExitStatus(c.results, c.clean), c.expected) << "case " << n++;
}

TEST(QxcookiesReportTest, NamesCannotBreakTheOutputLines) {
  // The newline and DEL become \x0A and \x7F, and the backslash is doubled.
  EXPECT_EQ(Printable(std::string("a\nb\\c\x7f", 6)), "a\\x0Ab\\\\c\\x7F");
  StoreResult result = Result(StoreStatus::kOk, 1);
  result.report.listed[0].host = ".ad\ntrack";
  result.report.listed[0].name = "\"quoted\"";
  result.report.listed[0].rule = 0;
  // A single rule, so the cookie's index 0 resolves to the pattern "adtrack" in both outputs.
  const crumbwatch::CookieList rules = {{"adtrack", ""}};
  std::ostringstream json;
  WriteJson({result}, true, rules, json);
  // The JSON side relies on the writer's own escaping, not Printable: the newline appears as \n
  // and the quotes as \".
  EXPECT_NE(json.str().find(R"("host": ".ad\ntrack")"), std::string::npos) << json.str();
  EXPECT_NE(json.str().find(R"("name": "\"quoted\"")"), std::string::npos) << json.str();
  EXPECT_NE(json.str().find(R"("removed": 1)"), std::string::npos) << json.str();
  std::ostringstream text;
  WriteText({result}, true, rules, text);
  // The text side shows Printable's form, where quotes stay as they are and only the newline is
  // escaped.
  EXPECT_NE(text.str().find("  removed  .ad\\x0Atrack  \"quoted\"  (rule adtrack)\n"), std::string::npos)
      << text.str();
}

}  // namespace
}  // namespace qx::qxcookies
