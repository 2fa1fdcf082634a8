/*
 * Pins JsonString's escaping under both byte rules, and JsonWriter's commas, nesting and line
 * breaks in both layouts. Each escaping case gives one input with its expected literal for
 * kKeepUtf8 and for kEachByte; the two differ only where the input holds well-formed UTF-8.
 * WriteSample drives a writer through a nested document, then the indented and compact outputs are
 * compared whole.
 */
#include "common/base/json_writer.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace qx {
namespace {

TEST(JsonStringTest, EscapesWhatJsonNeedsUnderBothByteRules) {
  const struct {
    std::string in;
    std::string keep_utf8;
    std::string each_byte;
  } cases[] = {
      {"plain", "\"plain\"", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\"", "\"a\\\"b\\\\c\""},
      {"tab\there\nnl\r", "\"tab\\there\\nnl\\r\"", "\"tab\\there\\nnl\\r\""},
      {std::string("\x01\x7f\0", 3), "\"\\u0001\\u007f\\u0000\"", "\"\\u0001\\u007f\\u0000\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\"", "\"caf\\u00c3\\u00a9\""},  // valid UTF-8 kept, or byte by byte
      {"C:\\\xe9t\xe9", "\"C:\\\\\\u00e9t\\u00e9\"", "\"C:\\\\\\u00e9t\\u00e9\""},  // ANSI bytes
      {"over\xc0\xaf", "\"over\\u00c0\\u00af\"", "\"over\\u00c0\\u00af\""},        // overlong: never raw
      {"cut\xe6\x97", "\"cut\\u00e6\\u0097\"", "\"cut\\u00e6\\u0097\""},           // sequence cut short
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.keep_utf8, JsonString(c.in, JsonBytes::kKeepUtf8)) << c.in;
    EXPECT_EQ(c.each_byte, JsonString(c.in, JsonBytes::kEachByte)) << c.in;
  }
}

void WriteSample(JsonWriter& j) {
  j.BeginObject();
  j.Key("a");
  j.Int(-1);
  j.Key("list");
  j.BeginArray();
  j.String("q\"");
  j.Bool(true);
  // An empty object among array members must come out as {} with nothing inside it.
  j.BeginObject();
  j.EndObject();
  // Three decimals turn 2.5 into 2.500 in both layouts.
  j.Fixed(2.5, 3);
  j.Null();
  j.EndArray();
  j.Key("empty");
  j.BeginArray();
  j.EndArray();
  j.EndObject();
  j.Finish();
}

TEST(JsonWriterTest, NestingCommasInBothLayouts) {
  std::ostringstream indented;
  JsonWriter pretty(&indented);
  WriteSample(pretty);
  EXPECT_EQ(indented.str(),
            "{\n"
            "  \"a\": -1,\n"
            "  \"list\": [\n"
            "    \"q\\\"\",\n"
            "    true,\n"
            "    {},\n"
            "    2.500,\n"
            "    null\n"
            "  ],\n"
            "  \"empty\": []\n"
            "}\n");
  std::ostringstream line;
  JsonWriter compact(&line, JsonWriter::Layout::kCompact);
  WriteSample(compact);
  EXPECT_EQ(line.str(), "{\"a\":-1,\"list\":[\"q\\\"\",true,{},2.500,null],\"empty\":[]}\n");
}

}  // namespace
}  // namespace qx
