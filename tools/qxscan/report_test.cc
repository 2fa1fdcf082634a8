// What qxscan prints for detections, clean objects, errors and the summary.
#include "tools/qxscan/report.h"

#include <gtest/gtest.h>

#include <sstream>

namespace qx::qxscan {
namespace {

ScannedObject Detection(const std::string& path) {
  ScannedObject o;
  o.path = path;
  o.found = true;
  o.pest_id = 7;
  o.pvt = 0x1234ABCD;
  o.name = "Keylogger.Sample";
  o.size_matches = true;
  o.signature_size = 4096;
  return o;
}

TEST(QxscanReportTest, TextListsDetectionsAndCountsEntriesApart) {
  std::ostringstream out, err;
  Reporter r(out, err, OutputFormat::kText, false, false);
  r.Object(Detection("/d/a.exe"));
  ScannedObject clean;
  clean.path = "/d/b.zip|inner/c.txt";
  r.Object(clean);
  ScannedObject differs = Detection("/d/b.zip|x.exe");
  differs.size_matches = false;
  r.Object(differs);
  r.Summary(0.5);
  const std::string text = out.str();
  EXPECT_NE(std::string::npos, text.find("/d/a.exe: Keylogger.Sample FOUND (id 7, size matches)\n"));
  EXPECT_NE(std::string::npos, text.find("/d/b.zip|x.exe: Keylogger.Sample FOUND (id 7, size differs)\n"));
  EXPECT_EQ(std::string::npos, text.find("c.txt"));  // clean objects only with --verbose
  EXPECT_NE(std::string::npos, text.find("Scanned files: 1\nScanned archive entries: 2\nDetections: 2\n"));
  EXPECT_EQ(2u, r.detections());
}

TEST(QxscanReportTest, QuietDropsTheSummaryButNotDetections) {
  std::ostringstream out, err;
  Reporter r(out, err, OutputFormat::kText, false, true);
  r.Object(Detection("a"));
  r.Summary(1);
  EXPECT_EQ("a: Keylogger.Sample FOUND (id 7, size matches)\n", out.str());
}

TEST(QxscanReportTest, JsonStringEscapesEverythingJsonNeeds) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"tab\there\nnl", "\"tab\\there\\nnl\""},
      {std::string("\x01\x7f", 2), "\"\\u0001\\u007f\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},          // valid UTF-8 stays
      {"C:\\PROGRA~1\\\xe9t\xe9", "\"C:\\\\PROGRA~1\\\\\\u00e9t\\u00e9\""},  // ANSI bytes
  };
  for (const auto& c : cases) EXPECT_EQ(c.out, JsonString(c.in)) << c.in;
}

TEST(QxscanReportTest, JsonHasOneObjectPerLineAndASummary) {
  std::ostringstream out, err;
  Reporter r(out, err, OutputFormat::kJson, false, false);
  ScannedObject d = Detection("x|y");
  d.have_texts = true;
  d.texts.category = "Keylogger";
  r.Object(d);
  r.Error("missing", "no such file or folder");
  r.Summary(2);
  std::istringstream lines(out.str());
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(
      "{\"path\":\"x|y\",\"archive_entry\":true,\"found\":true,\"name\":\"Keylogger.Sample\",\"pest_id\":7,"
      "\"pvt\":\"0x1234ABCD\",\"size_matches\":true,\"signature_size\":4096,\"info\":{\"category\":\"Keylogger\","
      "\"description\":\"\",\"author\":\"\",\"release_date\":\"\"}}",
      line);
  std::getline(lines, line);
  EXPECT_EQ("{\"path\":\"missing\",\"error\":\"no such file or folder\"}", line);
  std::getline(lines, line);
  EXPECT_EQ(0u, line.find("{\"summary\":{\"files\":0,\"archive_entries\":1,\"detections\":1,\"errors\":1,"));
  EXPECT_NE(std::string::npos, err.str().find("qxscan: missing: no such file or folder"));
}

}  // namespace
}  // namespace qx::qxscan
