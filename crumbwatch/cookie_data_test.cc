/*
 * Tests LoadCookieLists and SetArchivePassword against real encrypted archives. WriteZip writes
 * each archive into a temporary folder of its own for each test, and the library is reached
 * through entries bound by BindUnzip32. The fixture sets the default password both before and
 * after each test, because the password is process-wide and would otherwise carry over from one
 * test to the next.
 */
#include "crumbwatch/cookie_data.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/port/system.h"
#include "common/zip/zip_writer.h"
#include "crumbwatch/unzip32_binding.h"

namespace qx::crumbwatch {
namespace {

namespace fs = std::filesystem;

class CookieDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Unzip32Entries entries;
    ASSERT_TRUE(BindUnzip32(&entries));
    unzip_.unzip_to_memory = entries.unzip_to_memory;
    unzip_.free_buffer = entries.free_buffer;
    // The random seed and the test name make the folder unique to this run and this test.
    folder_ = fs::temp_directory_path() /
              ("qx_cookie_data_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    path_ = (folder_ / kCookieDataFileName).string();
    // A previous test may have left another password; the test stops here if resetting it fails.
    ASSERT_TRUE(SetArchivePassword(kDefaultArchivePassword));
  }
  void TearDown() override {
    // Undoes any SetArchivePassword call the test made.
    SetArchivePassword(kDefaultArchivePassword);
    fs::remove_all(folder_);
  }

  void WriteArchive(const std::vector<std::pair<const char*, std::string>>& members,
                    const std::string& password = kDefaultArchivePassword) {
    std::vector<ZipWriteEntry> entries;
    // Every member is deflated and encrypted with the same password.
    for (const auto& m : members) entries.push_back({m.first, m.second, ZipWriteEntry::Method::kDeflated, password});
    ASSERT_TRUE(WriteZip(path_, entries));
  }

  UnzipMemoryFunctions unzip_;
  fs::path folder_;
  std::string path_;
};

TEST_F(CookieDataTest, BothMembersAreUnpackedAndParsed) {
  // "Ads.Example,Ad network" gives pattern "ads.example", the blank line is skipped, and "last
  // line lost" has no line feed, so it is dropped. In the keep list, "KeepMe\r" loses its CR and
  // becomes "keepme", and "bad" has no comma.
  WriteArchive({{"c", "Ads.Example,Ad network\n\n@Track\nlast line lost"}, {"co", "a,b,KeepMe\r\nbad\n"}});
  CookieList cookies;
  KeepList keep;
  ASSERT_TRUE(LoadCookieLists(unzip_, path_, &cookies, &keep));
  ASSERT_EQ(2u, cookies.size());
  EXPECT_EQ("ads.example", cookies[0].pattern);
  EXPECT_EQ("@track", cookies[1].pattern);
  ASSERT_EQ(1u, keep.size());
  EXPECT_EQ("keepme", keep[0].marker);
}

TEST_F(CookieDataTest, AnotherPasswordIsSetBeforeLoading) {
  WriteArchive({{"c", "x\n"}, {"co", "a,b,c\n"}}, "Other.Pass1");
  CookieList cookies;
  KeepList keep;
  // The default password cannot open an archive encrypted with another password.
  EXPECT_FALSE(LoadCookieLists(unzip_, path_, &cookies, &keep));
  ASSERT_TRUE(SetArchivePassword("Other.Pass1"));
  EXPECT_TRUE(LoadCookieLists(unzip_, path_, &cookies, &keep));
  EXPECT_EQ(1u, cookies.size());
  // Refused values leave "Other.Pass1" in place; TearDown restores the default.
  EXPECT_FALSE(SetArchivePassword(""));
  EXPECT_FALSE(SetArchivePassword(std::string(kMaxArchivePasswordLength + 1, 'p')));
}

TEST_F(CookieDataTest, AMissingFileOrMemberLoadsNothing) {
  // The stale entries show that the lists are cleared even when loading fails.
  CookieList cookies = {{"stale", ""}};
  KeepList keep = {{"a", "b", "stale"}};
  EXPECT_FALSE(LoadCookieLists(unzip_, path_, &cookies, &keep));  // no file
  EXPECT_TRUE(cookies.empty());
  EXPECT_TRUE(keep.empty());
  WriteArchive({{"c", "x\n"}});  // no keep list
  EXPECT_FALSE(LoadCookieLists(unzip_, path_, &cookies, &keep));
  EXPECT_TRUE(cookies.empty());
  WriteArchive({{"co", "a,b,c\n"}});  // no cookie list
  EXPECT_FALSE(LoadCookieLists(unzip_, path_, &cookies, &keep));
  // Default-built functions are null and are refused before any unpacking.
  EXPECT_FALSE(LoadCookieLists(UnzipMemoryFunctions{}, path_, &cookies, &keep));
  // A member past the limit is refused, one at the limit loaded.
  std::string longest(kMaxMemberLength, 'x');
  longest.back() = '\n';
  WriteArchive({{"c", longest + "y\n"}, {"co", "a,b,c\n"}});
  EXPECT_FALSE(LoadCookieLists(unzip_, path_, &cookies, &keep));
  WriteArchive({{"c", longest}, {"co", "a,b,c\n"}});
  EXPECT_TRUE(LoadCookieLists(unzip_, path_, &cookies, &keep));
  // The single line of kMaxMemberLength - 1 characters is far above kMaxLineLength, so it reads as
  // empty and is skipped.
  EXPECT_TRUE(cookies.empty());  // one over-long line, skipped
}

// Archives made by another build and other tools (the native qxdat, whose
// encryption keys once came out wrong on 64-bit Linux, and Info-ZIP zip,
// deflated and stored), handed over by scripts/checks/interop in the folder
// QX_INTEROP_DIR names, with the members' texts beside them. Without it
// there is nothing to read.
TEST_F(CookieDataTest, ReadsArchivesMadeByOtherBuildsAndTools) {
  const std::string folder = port::EnvironmentValue("QX_INTEROP_DIR");
  // Without the folder there are no archives to read, so the test is skipped rather than failed.
  if (folder.empty()) GTEST_SKIP() << "QX_INTEROP_DIR is not set (scripts/checks/interop sets it)";
  const auto read = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  // The expectations come from parsing the plain texts, so parsed rules are compared with parsed
  // rules.
  const CookieList want_cookies = ParseCookieList(read(fs::path(folder) / "c.txt"));
  const KeepList want_keep = ParseKeepList(read(fs::path(folder) / "co.txt"));
  ASSERT_FALSE(want_cookies.empty());
  ASSERT_FALSE(want_keep.empty());
  // SCOPED_TRACE names the archive whose comparison failed.
  for (const char* name : {"spyware.dat", "fromzip.dat", "stored.dat"}) {
    SCOPED_TRACE(name);
    CookieList cookies;
    KeepList keep;
    ASSERT_TRUE(LoadCookieLists(unzip_, (fs::path(folder) / name).string(), &cookies, &keep));
    ASSERT_EQ(cookies.size(), want_cookies.size());
    for (size_t i = 0; i < cookies.size(); ++i) EXPECT_EQ(cookies[i].pattern, want_cookies[i].pattern) << i;
    ASSERT_EQ(keep.size(), want_keep.size());
    for (size_t i = 0; i < keep.size(); ++i) EXPECT_EQ(keep[i].marker, want_keep[i].marker) << i;
  }
}

}  // namespace
}  // namespace qx::crumbwatch
