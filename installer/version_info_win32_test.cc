// Every program and DLL beside this test, and the main program in its own
// folder (mainprog\QuellixCl.exe), carries the suite's version resource,
// read back the way Explorer's Properties page reads it (GetFileVersionInfoW,
// VerQueryValueW): company and product "Quellix", the build's version in the
// fixed and the text fields, the file's own name, its kind, and for the
// files an install ships the description users see.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }
std::string Narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

std::wstring BinFolder() {
  std::vector<wchar_t> path(32768);
  const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  std::wstring self(path.data(), n);
  return self.substr(0, self.find_last_of(L"\\/"));
}

struct VersionInfo {
  bool present = false;
  VS_FIXEDFILEINFO fixed{};
  std::map<std::string, std::string> strings;
};

VersionInfo ReadVersionInfo(const std::wstring& path) {
  VersionInfo info;
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  if (size == 0) return info;
  std::vector<BYTE> block(size);
  if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data())) return info;
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), L"\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO)) return info;
  info.fixed = *static_cast<VS_FIXEDFILEINFO*>(value);
  info.present = true;
  // The strings of the first language the file lists.
  if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &value, &length) || length < 4) return info;
  const WORD* translation = static_cast<WORD*>(value);
  wchar_t table[64];
  wsprintfW(table, L"\\StringFileInfo\\%04x%04x\\", translation[0], translation[1]);
  for (const char* name : {"CompanyName", "FileDescription", "FileVersion", "InternalName", "OriginalFilename",
                           "ProductName", "ProductVersion"}) {
    const std::wstring query = table + Widen(name);
    if (VerQueryValueW(block.data(), query.c_str(), &value, &length) && length > 0) {
      info.strings[name] = Narrow(std::wstring(static_cast<wchar_t*>(value)));
    }
  }
  return info;
}

// The build's programs and DLLs, as paths relative to its bin folder: those
// in it and those in the folders of their own below it.
std::vector<std::wstring> ProgramsAndLibraries(const std::wstring& bin) {
  std::vector<std::wstring> names;
  for (const wchar_t* folder : {L"", L"mainprog\\"}) {
    for (const wchar_t* pattern : {L"*.exe", L"*.dll"}) {
      WIN32_FIND_DATAW found;
      HANDLE search = FindFirstFileW((bin + L"\\" + folder + pattern).c_str(), &found);
      if (search == INVALID_HANDLE_VALUE) continue;
      do names.push_back(folder + std::wstring(found.cFileName));
      while (FindNextFileW(search, &found));
      FindClose(search);
    }
  }
  return names;
}

std::wstring BaseName(const std::wstring& path) { return path.substr(path.find_last_of(L"\\") + 1); }

bool EndsWithNoCase(const std::wstring& text, const wchar_t* suffix) {
  const size_t n = wcslen(suffix);
  return text.size() >= n && lstrcmpiW(text.c_str() + text.size() - n, suffix) == 0;
}

TEST(VersionInfo, EveryProgramAndLibraryInTheBuildCarriesTheSuiteVersion) {
  const std::wstring bin = BinFolder();
  const std::vector<std::wstring> names = ProgramsAndLibraries(bin);
  ASSERT_GE(names.size(), 10u) << "too few programs beside the test";
  ASSERT_NE(std::find(names.begin(), names.end(), L"mainprog\\QuellixCl.exe"), names.end())
      << "the main program is not in the build";
  const DWORD version_ms = MAKELONG(QX_VERSION_MINOR, QX_VERSION_MAJOR);
  const DWORD version_ls = MAKELONG(0, QX_VERSION_PATCH);
  for (const std::wstring& name : names) {
    SCOPED_TRACE(Narrow(name));
    const VersionInfo info = ReadVersionInfo(bin + L"\\" + name);
    ASSERT_TRUE(info.present);
    EXPECT_EQ(info.fixed.dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(info.fixed.dwFileVersionMS, version_ms);
    EXPECT_EQ(info.fixed.dwFileVersionLS, version_ls);
    EXPECT_EQ(info.fixed.dwProductVersionMS, version_ms);
    EXPECT_EQ(info.fixed.dwProductVersionLS, version_ls);
    EXPECT_EQ(info.fixed.dwFileType, EndsWithNoCase(name, L".dll") ? DWORD{VFT_DLL} : DWORD{VFT_APP});
    EXPECT_EQ(info.fixed.dwFileFlags & info.fixed.dwFileFlagsMask, 0u) << "no debug or pre-release flag";
    std::map<std::string, std::string> s = info.strings;
    EXPECT_EQ(s["CompanyName"], "Quellix");
    EXPECT_EQ(s["ProductName"], "Quellix");
    EXPECT_EQ(s["FileVersion"], QX_VERSION);
    EXPECT_EQ(s["ProductVersion"], QX_VERSION);
    EXPECT_EQ(lstrcmpiW(Widen(s["OriginalFilename"]).c_str(), BaseName(name).c_str()), 0) << s["OriginalFilename"];
    EXPECT_FALSE(s["FileDescription"].empty());
    EXPECT_FALSE(s["InternalName"].empty());
  }
}

// What a user sees for each file an install holds: a description of its
// own, not the build's default.
TEST(VersionInfo, ShippedFilesDescribeThemselves) {
  const struct {
    const wchar_t* file;
    const char* description;
  } kShipped[] = {
      {L"qxengine.dll", "Quellix scanning engine"},
      {L"qxserver.dll", "Quellix scan host"},
      {L"qxmemcheck.exe", "Quellix Memory Scanner"},
      {L"qxmemctl.exe", "Quellix memory scanner control"},
      {L"qxscan.exe", "Quellix command-line scanner"},
      {L"qxdat.exe", "Quellix data-file tool"},
      {L"tapwatch.exe", "Tapwatch keylogger detector"},
      {L"crumbwatch.exe", "Crumbwatch cookie cleaner"},
      {L"BMStrStr.dll", "Byte-sequence search library"},
      {L"unzip32.dll", "Archive unpacking library of the cookie cleaner"},
      {L"qxsetuphelper.exe", "Quellix setup helper"},
      {L"mainprog\\QuellixCl.exe", "Quellix main program"},
  };
  const std::wstring bin = BinFolder();
  for (const auto& shipped : kShipped) {
    SCOPED_TRACE(Narrow(shipped.file));
    const VersionInfo info = ReadVersionInfo(bin + L"\\" + shipped.file);
    ASSERT_TRUE(info.present);
    EXPECT_EQ(info.strings.at("FileDescription"), shipped.description);
  }
}

}  // namespace
