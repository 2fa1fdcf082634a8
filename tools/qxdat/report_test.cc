/*
 * Checks the report helpers: FormatFiletime at the FILETIME epoch, a single tick, the Unix epoch
 * and the last tick of a leap day; Hex32's zero padding and capitals; and a text report built from
 * one generated signature record, which must contain the essential lines and the escaped name.
 */
#include "tools/qxdat/report.h"

#include <sstream>

#include <gtest/gtest.h>

#include "common/format/pest_file.h"
#include "tools/qxdat/data_writer.h"

namespace qx::dat {
namespace {

TEST(ReportTest, FormatFiletime) {
  struct Case {
    uint64_t ticks;
    const char* text;
  };
  const Case cases[] = {
      {0, "1601-01-01T00:00:00.0000000Z"},
      {126766944000000000ull, "2002-09-17T00:00:00.0000000Z"},
      {126766944000000001ull, "2002-09-17T00:00:00.0000001Z"},
      {116444736000000000ull, "1970-01-01T00:00:00.0000000Z"},
      {116444736000000000ull + 951782400ull * 10000000ull + 864000000000ull - 1, "2000-02-29T23:59:59.9999999Z"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatFiletime(c.ticks), c.text) << c.ticks;
}

TEST(ReportTest, Hex32) {
  EXPECT_EQ(Hex32(0), "0x00000000");
  EXPECT_EQ(Hex32(0xCBF43926u), "0xCBF43926");
}

TEST(ReportTest, TextReportNamesTheEssentials) {
  SignatureRecord record;
  record.pest_id = 4;
  record.pvt = 0xDEADBEEF;
  record.file_size = 2047;
  // The quote and the control byte exercise Printable's two escapes.
  record.name = "Key\"logger\x01";
  const FileReport report = Inspect(BuildSignatureFile({record}), FileKind::kUnknown);
  std::ostringstream out;
  WriteTextReport(report, "QXFILE.DAT", out);
  const std::string text = out.str();
  for (const char* expected : {"magic:           PEST", "(matches)", "2002-09-17T00:00:00.0000000Z (expected)",
                               "kind:            1 (read as signatures)", "record count:    1",
                               "result:          0 (ok)", "pvt 0xDEADBEEF", "name \"Key\\\"logger\\x01\""}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  }
}

}  // namespace
}  // namespace qx::dat
