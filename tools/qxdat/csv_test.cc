/*
 * Tests the CSV parser on field and row shapes, starting lines and syntax errors, the error text
 * form, and CsvTable's header binding and shape checks. Each table of cases lists the input text
 * and the exact rows, line or message expected.
 */
#include "tools/qxdat/csv.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qx::dat {
namespace {

using Fields = std::vector<std::string>;

// EXPECT rather than ASSERT, so a failed parse still returns its rows and the caller's size
// comparison reports the case.
std::vector<CsvRow> MustParse(const std::string& text) {
  std::vector<CsvRow> rows;
  SourceError error;
  EXPECT_TRUE(ParseCsv(text, &rows, &error)) << error.Format("text");
  return rows;
}

TEST(CsvTest, FieldsAndRows) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<Fields> rows;
  };
  // Each case lists the fields of each row; ",x,,\n" gives four fields because every comma starts
  // a new one.
  const Case cases[] = {
      {"plain", "a,b,c\n1,2,3\n", {{"a", "b", "c"}, {"1", "2", "3"}}},
      {"no final line break", "a,b", {{"a", "b"}}},
      {"CRLF and lone CR", "a,b\r\nc,d\re,f\r\n", {{"a", "b"}, {"c", "d"}, {"e", "f"}}},
      {"empty fields", ",x,,\n", {{"", "x", "", ""}}},
      {"blanks trimmed", "  a , b\t,c  \n", {{"a", "b", "c"}}},
      {"quoted comma and quote", "\"x, y\",\"say \"\"hi\"\"\"\n", {{"x, y", "say \"hi\""}}},
      {"quoted keeps blanks", "\" a \" , \"\"\n", {{" a ", ""}}},
      {"line break inside quotes", "\"one\ntwo\",3\n", {{"one\ntwo", "3"}}},
      {"blank and comment lines", "# comment\n\n  \na,b\n  # indented comment\nc,d\n", {{"a", "b"}, {"c", "d"}}},
      {"byte order mark", "\xEF\xBB\xBFid,name\n", {{"id", "name"}}},
      {"bytes above 127 kept", "caf\xE9,\"\xFF\"\n", {{"caf\xE9", "\xFF"}}},
      {"empty text", "", {}},
  };
  for (const Case& c : cases) {
    const std::vector<CsvRow> rows = MustParse(c.text);
    ASSERT_EQ(rows.size(), c.rows.size()) << c.what;
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].fields, c.rows[i]) << c.what << " row " << i;
  }
}

TEST(CsvTest, RowsKnowTheirStartingLine) {
  const std::vector<CsvRow> rows = MustParse("# c\nh1,h2\n\n\"multi\nline\",x\r\nlast,y\n");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].line, 2u);
  EXPECT_EQ(rows[1].line, 4u);
  EXPECT_EQ(rows[2].line, 6u);
}

TEST(CsvTest, SyntaxErrorsNameTheLine) {
  struct Case {
    std::string text;
    size_t line;
    const char* message;
  };
  // An unclosed quote reports the line it opened on (2), while text after a multi-line quoted
  // field reports the line of the closing quote (3).
  const Case cases[] = {
      {"a,b\n\"open,\nmore\n", 2, "quoted field is not closed"},
      {"a,b\nc,\"x\"y\n", 2, "unexpected text after a closing quote"},
      {"a\n\"two\nlines\" z\n", 3, "unexpected text after a closing quote"},
  };
  for (const Case& c : cases) {
    std::vector<CsvRow> rows;
    SourceError error;
    ASSERT_FALSE(ParseCsv(c.text, &rows, &error)) << c.text;
    EXPECT_EQ(error.line, c.line) << c.text;
    EXPECT_EQ(error.message, c.message) << c.text;
  }
}

TEST(CsvTest, ErrorFormat) {
  EXPECT_EQ((SourceError{7, "pvt: bad"}).Format("samples/signatures.csv"), "samples/signatures.csv:7: pvt: bad");
  EXPECT_EQ((SourceError{0, "no header row"}).Format("x.csv"), "x.csv: no header row");
}

// Shared by the table tests: id and name are required, note is optional.
const std::vector<ColumnSpec> kSpecs = {{"id", true}, {"name", true}, {"note", false}};

TEST(CsvTableTest, BindsColumnsInAnyOrderAndCase) {
  CsvTable table;
  SourceError error;
  // "Name,ID" binds to the specs "name" and "id" despite case and order.
  ASSERT_TRUE(table.Parse("Name,ID\nalpha,1\n", kSpecs, &error)) << error.message;
  ASSERT_EQ(table.rows().size(), 1u);
  EXPECT_EQ(table.Field(table.rows()[0], "id"), "1");
  EXPECT_EQ(table.Field(table.rows()[0], "name"), "alpha");
  // The optional column is absent, so HasColumn is false and Field gives an empty string.
  EXPECT_FALSE(table.HasColumn("note"));
  EXPECT_EQ(table.Field(table.rows()[0], "note"), "");
  EXPECT_EQ(table.rows()[0].line, 2u);
}

TEST(CsvTableTest, HeaderAndShapeErrors) {
  struct Case {
    std::string text;
    size_t line;
    std::string message;
  };
  const Case cases[] = {
      {"", 0, "no header row"},
      {"# only a comment\n", 0, "no header row"},
      {"id,name,colour\n", 1, "unknown column \"colour\" (columns: id, name, note)"},
      {"id,name,ID\n", 1, "column \"ID\" appears twice"},
      {"\nid,note\n", 2, "missing column \"name\""},
      {"id,name\n1,a\n2\n", 3, "1 fields, but the header has 2"},
      {"id,name\n1,a,extra\n", 2, "3 fields, but the header has 2"},
  };
  for (const Case& c : cases) {
    CsvTable table;
    SourceError error;
    ASSERT_FALSE(table.Parse(c.text, kSpecs, &error)) << c.text;
    EXPECT_EQ(error.line, c.line) << c.text;
    EXPECT_EQ(error.message, c.message) << c.text;
  }
}

}  // namespace
}  // namespace qx::dat
