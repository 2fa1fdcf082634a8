/*
 * Tests the text edges. On Windows they check exact UTF-8 to ANSI conversion and its refusals, the
 * round trip back, the long-path prefix and its removal, unpaired surrogates, and the fallback to
 * a short path form. The ANSI tests skip unless code page 1252 is active, since their expected
 * bytes belong to it. Natively conversion is the identity and only the length limit refuses.
 */
#include "common/port/text.h"

#include <gtest/gtest.h>

#include <string>

#ifdef _WIN32
#include <windows.h>

#include "common/port/wide_win32.h"
#endif

namespace qx::port {
namespace {

#ifdef _WIN32
// The tests run with the ANSI code page 1252 (wine's default for English).
bool AnsiIs1252() { return ::GetACP() == 1252; }

TEST(AnsiTextTest, ConvertsExactlyOrRefuses) {
  if (!AnsiIs1252()) GTEST_SKIP() << "ANSI code page is " << ::GetACP();
  struct Case {
    const char* utf8;
    bool has_ansi_form;
    const char* ansi;
  };
  const Case cases[] = {
      {"C:\\pests\\plain.exe", true, "C:\\pests\\plain.exe"},
      {"C:\\pests\\caf\xC3\xA9.exe", true, "C:\\pests\\caf\xE9.exe"},
      {"pest\xE2\x82\xAC.exe", true, "pest\x80.exe"},             // € is 0x80 in 1252
      {"\xE6\x97\xA5\xE6\x9C\xAC pest.exe", false, nullptr},       // 日本: no form, no "??"
      {"\xC4\x80.exe", false, nullptr},                            // Ā: 1252 would best-fit it to A
      {"bad\xC3", false, nullptr},                                 // cut UTF-8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    // A sentinel value, so the refused cases can show that out is left unchanged.
    std::string ansi = "unchanged";
    ASSERT_EQ(Utf8ToAnsi(c.utf8, &ansi), c.has_ansi_form);
    if (c.has_ansi_form) {
      EXPECT_EQ(ansi, c.ansi);
      EXPECT_EQ(AnsiToUtf8(ansi), c.utf8);
    } else {
      EXPECT_EQ(ansi, "unchanged");
    }
  }
}

TEST(WidePathTest, LongAbsolutePathsGetTheLongForm) {
  EXPECT_EQ(WidePath("C:\\short\\path.exe"), L"C:\\short\\path.exe");
  EXPECT_EQ(WidePath("relative\\x"), L"relative\\x");
  // Over 300 characters passes the classic limit, and the system resolves the ".." while making
  // the path full, so the result is the short prefixed path.
  const std::string long_path = "C:\\" + std::string(300, 'a') + "\\..\\b.exe";
  EXPECT_EQ(WidePath(long_path), L"\\\\?\\C:\\b.exe");
  const std::string long_unc = "\\\\server\\share\\" + std::string(300, 'c');
  EXPECT_EQ(WidePath(long_unc).substr(0, 8), L"\\\\?\\UNC\\");
  // Removing the UNC prefix restores the leading double separator, so the original path comes back
  // unchanged.
  EXPECT_EQ(NarrowPath(WidePath(long_unc)), long_unc);
  EXPECT_EQ(NarrowPath(L"\\\\?\\C:\\x\\\x65e5.exe"), "C:\\x\\\xE6\x97\xA5.exe");
}

TEST(WidePathTest, UnpairedSurrogatesDoNotRoundTrip) {
  EXPECT_TRUE(WideNameRoundTrips(L"caf\x00E9 \x65E5\x672C"));
  const wchar_t lone[] = {L'a', 0xD800, L'b', 0};
  EXPECT_FALSE(WideNameRoundTrips(lone));
}

TEST(AnsiPathForTest, ShortFormOnlyForAnExistingFileWithoutAnExactForm) {
  if (!AnsiIs1252()) GTEST_SKIP() << "ANSI code page is " << ::GetACP();
  wchar_t temp[MAX_PATH];
  ASSERT_GT(::GetTempPathW(MAX_PATH, temp), 0u);
  const std::wstring folder = std::wstring(temp) + L"qx_text_test_\x65E5\x672C";
  ::CreateDirectoryW(folder.c_str(), nullptr);
  const std::wstring file = folder + L"\\pest.exe";
  HANDLE h = ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  ::CloseHandle(h);

  std::string ansi;
  const std::string utf8 = Narrow(file);
  // When the path has no exact ANSI form, success can come only from a short form, and a volume
  // without short names refuses instead, so either result is accepted here.
  if (AnsiPathFor(utf8, 259, &ansi)) {
    // The short form names the same file and is plain ANSI.
    EXPECT_NE(ansi.find('~'), std::string::npos) << ansi;
    EXPECT_EQ(ansi.find('?'), std::string::npos) << ansi;
    EXPECT_NE(::GetFileAttributesA(ansi.c_str()), INVALID_FILE_ATTRIBUTES);
  }
  // A missing file has no short form: refused, never substituted.
  EXPECT_FALSE(AnsiPathFor(Narrow(folder + L"\\missing.exe"), 259, &ansi));
  // Too long for the interface, even as ANSI.
  EXPECT_FALSE(AnsiPathFor("C:\\" + std::string(300, 'x'), 259, &ansi));
  ::DeleteFileW(file.c_str());
  ::RemoveDirectoryW(folder.c_str());
}
#else
TEST(AnsiTextTest, NativeNamesAreTheirOwnForm) {
  const std::string name = "caf\xC3\xA9 \xE6\x97\xA5.exe";
  std::string out;
  ASSERT_TRUE(Utf8ToAnsi(name, &out));
  EXPECT_EQ(out, name);
  EXPECT_EQ(AnsiToUtf8(name), name);
  EXPECT_TRUE(AnsiPathFor(name, name.size(), &out));
  // One byte shorter than the path, so the native version refuses on length alone.
  EXPECT_FALSE(AnsiPathFor(name, name.size() - 1, &out));
}
#endif

}  // namespace
}  // namespace qx::port
