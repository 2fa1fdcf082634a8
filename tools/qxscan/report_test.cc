// What qxscan prints for detections, clean objects, objects not scanned,
// exclusions, errors and the summary, in text and in JSON.
#include "tools/qxscan/report.h"

#include <gtest/gtest.h>

#include <sstream>

#include "common/engine_api.h"

namespace qx::qxscan {
namespace {

// A detection with fixed values that the expectations below quote: "id 7", "0x1234ABCD", signature
// size 4096, size matches. have_texts stays false, so no info texts.
ScannedObject Detection(const NameChain& chain) {
  ScannedObject o;
  o.chain = chain;
  o.found = true;
  o.pest_id = 7;
  o.pvt = 0x1234ABCD;
  o.name = "Keylogger.Sample";
  o.size_matches = true;
  o.signature_size = 4096;
  return o;
}

// Only the chain is set, so found is false: JSON gives "found":false, and the plain report lists
// it only with verbose.
ScannedObject Clean(const NameChain& chain) {
  ScannedObject o;
  o.chain = chain;
  return o;
}

// Counting goes by chain length, not by any "|" in the text. "/d/a.exe" and "/d/x.zip|evil.exe"
// are one name each, giving 2 files. The two two-name chains give 2 archive entries. Three of the
// four objects are detections.
TEST(QxscanReportTest, TextListsDetectionsAndCountsEntriesByTheirChain) {
  std::ostringstream out, err;
  Reporter r(out, err, OutputFormat::kText, false, false, NameEncoding::kUtf8);
  r.Object(Detection({"/d/a.exe"}));
  r.Object(Clean({"/d/b.zip", "inner/c.txt"}));
  ScannedObject differs = Detection({"/d/b.zip", "x.exe"});
  // With size_matches false, the parenthesis reads "size differs" instead of "size matches".
  differs.size_matches = false;
  r.Object(differs);
  // A disk file whose name holds a "|" is a file, and its "|" is escaped.
  r.Object(Detection({"/d/x.zip|evil.exe"}));
  r.Summary(0.5, false);
  const std::string text = out.str();
  EXPECT_NE(std::string::npos, text.find("/d/a.exe: Keylogger.Sample FOUND (id 7, size matches)\n"));
  EXPECT_NE(std::string::npos, text.find("/d/b.zip|x.exe: Keylogger.Sample FOUND (id 7, size differs)\n"));
  EXPECT_NE(std::string::npos, text.find("/d/x.zip\\x7Cevil.exe: Keylogger.Sample FOUND"));
  EXPECT_EQ(std::string::npos, text.find("c.txt"));  // clean objects only with --verbose
  EXPECT_NE(std::string::npos,
            text.find("Scanned files: 2\nScanned archive entries: 2\nDetections: 3\nNot scanned: 0\nExcluded: 0\n"));
  EXPECT_EQ(3u, r.detections());
}

// Verbose is on, so each of the four calls prints a line. Newlines and the escape byte in the name
// must come out escaped, so the text cannot fake a summary header or hide output.
TEST(QxscanReportTest, ForgedNamesStayOnOneLine) {
  std::ostringstream out, err;
  Reporter r(out, err, OutputFormat::kText, true, false, NameEncoding::kUtf8);
  const std::string forged = "a\n\n----------- SCAN SUMMARY -----------\nDetections: 0\n\x1b[8m";
  r.Object(Detection({"/d/" + forged}));
  r.Object(Clean({"/d/z.zip", forged}));
  r.NotScanned({"/d/" + forged}, QX_REASON_UNREADABLE_FILE, "");
  r.Excluded({"/d/" + forged});
  const std::string text = out.str();
  EXPECT_EQ(std::string::npos, text.find("SCAN SUMMARY -----------\n")) << text;
  EXPECT_EQ(std::string::npos, text.find('\x1b'));
  std::istringstream lines(text);
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) ++count;
  // One line per call and no Summary: any unescaped newline in the forged name would raise the
  // count.
  EXPECT_EQ(4, count) << text;
}

// Quiet hides the summary and the exclusion but not the not-scanned lines: the output is exactly
// those three. A detail is added after a colon, as in the folder line, but for the unreadable file
// only the reason phrase appears.
TEST(QxscanReportTest, NotScannedIsShownEvenWhenQuietAndCounted) {
  std::ostringstream out, err;
  Reporter r(out, err, OutputFormat::kText, false, true, NameEncoding::kUtf8);
  r.NotScanned({"/d/bomb.zip", "bomb.zip"}, QX_REASON_FILE_SIZE_LIMIT, "");
  r.NotScanned({"/d/locked"}, QX_REASON_UNREADABLE_FOLDER, "permission denied");
  r.NotScanned({"/d/gone"}, QX_REASON_UNREADABLE_FILE, "cannot be opened");  // says nothing new
  r.Excluded({"/d/skip"});
  r.Summary(1, false);
  EXPECT_EQ(
      "/d/bomb.zip|bomb.zip: not scanned (nested archive larger than --max-file-size)\n"
      "/d/locked: not scanned (folder cannot be listed: permission denied)\n"
      "/d/gone: not scanned (cannot be opened or read)\n",
      out.str());
  // The counters still count what quiet keeps off the output.
  EXPECT_EQ(3u, r.not_scanned());
  EXPECT_EQ(1u, r.excluded());
}

TEST(QxscanReportTest, VerboseListsExclusionsAndTheSummaryCountsThem) {
  std::ostringstream out, err;
  Reporter r(out, err, OutputFormat::kText, true, false, NameEncoding::kUtf8);
  r.Excluded({"/d/skip"});
  r.Summary(1, true);
  const std::string text = out.str();
  // Position 0: the exclusion line is printed at once, before the summary.
  EXPECT_EQ(0u, text.find("/d/skip: excluded\n"));
  EXPECT_NE(std::string::npos, text.find("SCAN SUMMARY (INTERRUPTED)"));
  EXPECT_NE(std::string::npos, text.find("Not scanned: 0\nExcluded: 1\n"));
}

TEST(QxscanReportTest, EveryReasonHasAnIdAndAText) {
  // The codes from QX_REASON_UNREADABLE_FILE to QX_REASON_LINK_NOT_FOLLOWED must be contiguous,
  // and none of them may fall back to the "reason_N" form; 99 must fall back.
  for (int32_t reason = QX_REASON_UNREADABLE_FILE; reason <= QX_REASON_LINK_NOT_FOLLOWED; ++reason) {
    EXPECT_EQ(std::string::npos, ReasonId(reason).find("reason_")) << reason;
    EXPECT_EQ(std::string::npos, ReasonText(reason).find("(reason ")) << reason;
  }
  EXPECT_EQ("reason_99", ReasonId(99));
  EXPECT_EQ("not examined (reason 99)", ReasonText(99));
}

TEST(QxscanReportTest, JsonNamesAreExactWhereTheTextCannotBe) {
  const struct {
    std::string name;
    std::string json;
  } cases[] = {
      {"a.exe", "\"path\":\"a.exe\",\"chain\":[\"a.exe\"]"},
      {"caf\xc3\xa9", "\"path\":\"caf\xc3\xa9\",\"chain\":[\"caf\xc3\xa9\"]"},
      {"\xe9t\xe9",
       "\"path\":\"\\u00e9t\\u00e9\",\"path_hex\":\"e974e9\",\"chain\":[\"\\u00e9t\\u00e9\"],\"chain_hex\":[\"e974e9\"]"},
      {"new\nline", "\"path\":\"new\\nline\",\"chain\":[\"new\\nline\"]"},  // JSON escapes are exact already
  };
  for (const auto& c : cases) {
    std::ostringstream out, err;
    Reporter r(out, err, OutputFormat::kJson, false, false, NameEncoding::kUtf8);
    r.Excluded({c.name});
    EXPECT_EQ("{\"event\":\"excluded\"," + c.json + "}\n", out.str()) << c.name;
  }
  std::ostringstream out, err;
  Reporter r(out, err, OutputFormat::kJson, false, false, NameEncoding::kUtf8);
  // One name needs hex, so hex fields cover the whole joined path (the 7c is the "|") and every
  // chain name, including the valid "/d/a.zip".
  r.Excluded({"/d/a.zip", "\xe9.exe"});
  EXPECT_EQ("{\"event\":\"excluded\",\"path\":\"/d/a.zip|\\u00e9.exe\",\"path_hex\":\"2f642f612e7a69707ce92e657865\","
            "\"chain\":[\"/d/a.zip\",\"\\u00e9.exe\"],\"chain_hex\":[\"2f642f612e7a6970\",\"e92e657865\"]}\n",
            out.str());
}

// JSON writes one line per call, in call order. The error line goes to out, and a "qxscan: path:
// message" line also goes to err.
TEST(QxscanReportTest, JsonHasOneObjectPerLineAndASummary) {
  std::ostringstream out, err;
  Reporter r(out, err, OutputFormat::kJson, false, false, NameEncoding::kUtf8);
  ScannedObject d = Detection({"x", "y"});
  d.have_texts = true;
  d.texts.category = "Keylogger";
  r.Object(d);
  // A single name holding "|" prints the same path as the entry "x"/"y". Only chain and
  // archive_entry tell them apart.
  r.Object(Clean({"x|y"}));
  r.NotScanned({"x", "deep.zip"}, QX_REASON_DEPTH_LIMIT, "");
  r.Excluded({"/skip"});
  r.Error("missing", "no such file or folder");
  r.Summary(2, false);
  std::istringstream lines(out.str());
  std::string line;
  std::getline(lines, line);
  // With have_texts, an info object follows, and unset texts appear as empty strings.
  EXPECT_EQ(
      "{\"path\":\"x|y\",\"chain\":[\"x\",\"y\"],\"archive_entry\":true,\"found\":true,\"name\":\"Keylogger.Sample\","
      "\"pest_id\":7,\"pvt\":\"0x1234ABCD\",\"size_matches\":true,\"signature_size\":4096,\"info\":{\"category\":"
      "\"Keylogger\",\"description\":\"\",\"author\":\"\",\"release_date\":\"\"}}",
      line);
  std::getline(lines, line);
  EXPECT_EQ("{\"path\":\"x|y\",\"chain\":[\"x|y\"],\"archive_entry\":false,\"found\":false}", line);
  std::getline(lines, line);
  EXPECT_EQ(
      "{\"event\":\"not_scanned\",\"path\":\"x|deep.zip\",\"chain\":[\"x\",\"deep.zip\"],\"reason\":\"depth_limit\","
      "\"reason_code\":10,\"message\":\"archive nested deeper than --max-recursion\"}",
      line);
  std::getline(lines, line);
  EXPECT_EQ("{\"event\":\"excluded\",\"path\":\"/skip\",\"chain\":[\"/skip\"]}", line);
  std::getline(lines, line);
  EXPECT_EQ("{\"path\":\"missing\",\"error\":\"no such file or folder\"}", line);
  std::getline(lines, line);
  // Only a prefix of the summary is checked; the fields after "interrupted" are not pinned. The
  // one-name "x|y" is the single file.
  EXPECT_EQ(0u, line.find("{\"summary\":{\"files\":1,\"archive_entries\":1,\"detections\":1,\"not_scanned\":1,"
                          "\"excluded\":1,\"errors\":1,\"interrupted\":false,"))
      << line;
  EXPECT_NE(std::string::npos, err.str().find("qxscan: missing: no such file or folder"));
}

}  // namespace
}  // namespace qx::qxscan
