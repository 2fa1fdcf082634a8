/*
 * Tests the text-form helpers and the document without any system registry. It checks that
 * escaping round-trips awkward bytes and that malformed escapes and hex are refused. It also
 * checks that Parse keeps good lines and drops malformed ones, that Serialize output parses back
 * to the same structure, and that keys and values match ignoring case while staying in place.
 */
#include "common/port/registry_text.h"

#include <gtest/gtest.h>

namespace qx::port {
namespace {

TEST(RegistryText, EscapeRoundTripsEveryAwkwardByte) {
  // Mixes every class EscapeText must handle: '%', the separator specials, CR, LF, tab, DEL, 0x01,
  // and bytes of 0x80 and above that must pass through unchanged.
  const std::string tricky = std::string("C:\\Program Files\\Q=x%;[y]#\r\n\t") + '\x7F' + '\x01' + "\xE9t\xE9";
  // The empty list checks the always-escaped bytes alone, and the second list adds the name
  // specials.
  for (const char* also : {"", "=[];#"}) {
    const std::string escaped = EscapeText(tricky, also);
    // No raw control byte may remain, or the escaped text could break a line.
    EXPECT_EQ(escaped.find_first_of("\r\n\t\x7F\x01"), std::string::npos) << escaped;
    std::string back;
    ASSERT_TRUE(UnescapeText(escaped, &back));
    EXPECT_EQ(back, tricky);
  }
  // '%' becomes %25, '=' becomes %3D and '\n' becomes %0A, with upper-case digits.
  EXPECT_EQ(EscapeText("a%b=c\n", "="), "a%25b%3Dc%0A");
}

TEST(RegistryText, MalformedEscapesAndHexAreRefused) {
  std::string text;
  // "%" and "%4" lack digits, "%G1" has a non-digit, and "abc%z0" fails after plain text.
  for (const char* bad : {"%", "%4", "%G1", "abc%z0"}) EXPECT_FALSE(UnescapeText(bad, &text)) << bad;
  std::vector<uint8_t> bytes;
  for (const char* bad : {"0", "abc", "0g", "xx"}) EXPECT_FALSE(DecodeHex(bad, &bytes)) << bad;
  // Mixed-case digits are accepted, but EncodeHex writes them back in lower case.
  ASSERT_TRUE(DecodeHex("00FfA5", &bytes));
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0x00, 0xFF, 0xA5}));
  EXPECT_EQ(EncodeHex(bytes), "00ffa5");
}

// The input mixes valid lines with noise. The orphan before any header, the line without '=', and
// the line after "[broken" are all dropped, while the lower-case header merges into the first key.
TEST(RegistryText, ParseReadsKeysValuesAndSkipsNoise) {
  const std::string text =
      "; comment\r\n"
      "# another\n"
      "orphan=sz:before any key\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Hollenby\\Quellix]\r\n"
      "QXLocation=sz:C:\\Program Files\\Quellix\\\r\n"
      "\n"
      "no equals sign here\n"
      "Options=hex:0102\n"
      "odd%3Dname=sz:a=b:c\n"
      "=sz:default value\n"
      "Future=dword:00000010\n"
      "[broken\n"
      "lost=sz:after a broken header\n"
      "[hkey_local_machine\\software\\hollenby\\quellix]\n"
      "Second=sz:merged into the same key\n";
  const RegistryDocument doc = RegistryDocument::Parse(text);
  ASSERT_EQ(doc.keys().size(), 1u);
  const RegistryKey& key = doc.keys()[0];
  EXPECT_EQ(key.path, "HKEY_LOCAL_MACHINE\\SOFTWARE\\Hollenby\\Quellix");
  struct Expected {
    const char* name;
    const char* type;
    const char* encoded;
  };
  // The expected order follows the file. The unknown type "dword" and the empty name are both
  // kept.
  const Expected expected[] = {
      {"QXLocation", "sz", "C:\\Program Files\\Quellix\\"},
      {"Options", "hex", "0102"},
      {"odd=name", "sz", "a=b:c"},
      {"", "sz", "default value"},
      {"Future", "dword", "00000010"},
      {"Second", "sz", "merged into the same key"},
  };
  ASSERT_EQ(key.values.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(key.values[i].name, expected[i].name);
    EXPECT_EQ(key.values[i].type, expected[i].type);
    EXPECT_EQ(key.values[i].encoded, expected[i].encoded);
  }
}

TEST(RegistryText, SerializeThenParseGivesTheSameDocument) {
  RegistryDocument doc;
  // The brackets in this path exercise the escaping of key specials.
  RegistryKey* a = doc.FindOrCreateKey("HKEY_LOCAL_MACHINE\\SOFTWARE\\A[1]");
  // The name holds every name special. The data is escaped by the caller, because Serialize writes
  // encoded data verbatim.
  RegistryDocument::SetValue(a, "x=y;#[]", kStringType, EscapeText("v\nw", ""));
  RegistryDocument::SetValue(a, "bin", kBinaryType, "ff00");
  doc.FindOrCreateKey("HKEY_LOCAL_MACHINE\\SOFTWARE\\Empty");
  const RegistryDocument back = RegistryDocument::Parse(doc.Serialize());
  ASSERT_EQ(back.keys().size(), 2u);
  EXPECT_EQ(back.keys()[0].path, "HKEY_LOCAL_MACHINE\\SOFTWARE\\A[1]");
  ASSERT_EQ(back.keys()[0].values.size(), 2u);
  EXPECT_EQ(back.keys()[0].values[0].name, "x=y;#[]");
  EXPECT_EQ(back.keys()[0].values[0].encoded, "v%0Aw");
  EXPECT_EQ(back.keys()[1].path, "HKEY_LOCAL_MACHINE\\SOFTWARE\\Empty");
  EXPECT_TRUE(back.keys()[1].values.empty());
}

TEST(RegistryText, ValuesMatchIgnoringCaseAndKeepTheirPlace) {
  RegistryDocument doc;
  RegistryKey* key = doc.FindOrCreateKey("K");
  RegistryDocument::SetValue(key, "First", kStringType, "1");
  RegistryDocument::SetValue(key, "Second", kStringType, "2");
  // "FIRST" replaces "First" in its place but keeps the stored spelling "First".
  RegistryDocument::SetValue(key, "FIRST", kStringType, "one");
  ASSERT_EQ(key->values.size(), 2u);
  EXPECT_EQ(key->values[0].name, "First");
  EXPECT_EQ(key->values[0].encoded, "one");
  ASSERT_NE(RegistryDocument::FindValue(*key, "second"), nullptr);
  EXPECT_EQ(doc.FindKey("k"), key);
  EXPECT_TRUE(RegistryDocument::DeleteValue(key, "first"));
  EXPECT_FALSE(RegistryDocument::DeleteValue(key, "first"));
  EXPECT_EQ(RegistryDocument::FindValue(*key, "First"), nullptr);
}

}  // namespace
}  // namespace qx::port
