// Names in the plain report: one line each, nothing a terminal would act on,
// and every byte recoverable; the UTF-8 test behind the JSON's exact form.
#include "tools/qxscan/names.h"

#include <gtest/gtest.h>

namespace qx::qxscan {
namespace {

// Reads an escaped name back, so the tests can check that nothing is lost.
std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    const char next = text.at(++i);
    if (next == 'n') out += '\n';
    else if (next == 'r') out += '\r';
    else if (next == 't') out += '\t';
    else if (next == '\\') out += '\\';
    else if (next == 'x') {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      ADD_FAILURE() << "unknown escape in " << text;
    }
  }
  return out;
}

TEST(QxscanNamesTest, EscapesEverythingATerminalWouldActOn) {
  const struct {
    std::string name;
    NameEncoding encoding;
    std::string shown;
  } cases[] = {
      {"plain.exe", NameEncoding::kUtf8, "plain.exe"},
      {"a\\b", NameEncoding::kUtf8, "a\\\\b"},
      {"C:\\DIR\\NEW.EXE", NameEncoding::kAnsi, "C:\\\\DIR\\\\NEW.EXE"},
      // The forged summary: one line, no escape sequence left for the terminal.
      {"x\n\n----------- SCAN SUMMARY -----------\nDetections: 0\n\x1b[2K\x1b[1A\r",
       NameEncoding::kUtf8,
       "x\\n\\n----------- SCAN SUMMARY -----------\\nDetections: 0\\n\\x1B[2K\\x1B[1A\\r"},
      {"tab\there", NameEncoding::kUtf8, "tab\\there"},
      {std::string("nul\0end", 7), NameEncoding::kUtf8, "nul\\x00end"},
      {"del\x7f", NameEncoding::kAnsi, "del\\x7F"},
      // Valid UTF-8 stays; broken UTF-8 is shown byte by byte.
      {"caf\xc3\xa9 \xe2\x82\xac", NameEncoding::kUtf8, "caf\xc3\xa9 \xe2\x82\xac"},
      {"\xe9t\xe9", NameEncoding::kUtf8, "\\xE9t\\xE9"},
      {"\xc3(\xc3\xa9", NameEncoding::kUtf8, "\\xC3(\xc3\xa9"},
      {"cut\xe2\x82", NameEncoding::kUtf8, "cut\\xE2\\x82"},
      {"overlong\xc0\xaf", NameEncoding::kUtf8, "overlong\\xC0\\xAF"},
      {"surrogate\xed\xa0\x80", NameEncoding::kUtf8, "surrogate\\xED\\xA0\\x80"},
      // C1 controls (U+009B is a CSI on some terminals), line separators and
      // direction overrides ("exe.txt" turned around) are escaped.
      {"c1\xc2\x9b", NameEncoding::kUtf8, "c1\\xC2\\x9B"},
      {"line\xe2\x80\xa8sep", NameEncoding::kUtf8, "line\\xE2\\x80\\xA8sep"},
      {"evil\xe2\x80\xaetxt.exe", NameEncoding::kUtf8, "evil\\xE2\\x80\\xAEtxt.exe"},
      {"iso\xe2\x81\xa6x", NameEncoding::kUtf8, "iso\\xE2\\x81\\xA6x"},
      // ANSI: every byte from 0x80 up is a character of the code page.
      {"\xe9t\xe9\x9b", NameEncoding::kAnsi, "\xe9t\xe9\x9b"},
  };
  for (const auto& c : cases) {
    const std::string shown = EscapeName(c.name, c.encoding);
    EXPECT_EQ(c.shown, shown);
    EXPECT_EQ(c.name, Unescape(shown)) << shown;
    for (char ch : shown) {
      const auto b = static_cast<unsigned char>(ch);
      EXPECT_TRUE(b >= 0x20 && b != 0x7F) << "control byte left in " << shown;
    }
  }
}

TEST(QxscanNamesTest, Utf8Validity) {
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {"", true},
      {"ascii", true},
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", true},
      {"\xf4\x8f\xbf\xbf", true},   // U+10FFFF
      {"\xf4\x90\x80\x80", false},  // above U+10FFFF
      {"\xe9", false},
      {"\xc3", false},
      {"\xc1\xbf", false},          // overlong
      {"\xe0\x80\xaf", false},      // overlong
      {"\xed\xbf\xbf", false},      // surrogate
      {"\x80", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.valid, IsValidUtf8(c.text)) << HexBytes(c.text);
  EXPECT_EQ("00ff7c0a", HexBytes(std::string("\x00\xff|\n", 4)));
}

}  // namespace
}  // namespace qx::qxscan
