// Folder listings and single-file searches on the real file system.
#include "common/port/directory_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#ifndef _WIN32
#include <sys/stat.h>
#endif


namespace qx::port {
namespace {

namespace fs = std::filesystem;

class DirectorySearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("qx_dirsearch_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                         "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "sub");
    std::ofstream(root_ / "a.exe", std::ios::binary) << std::string(1234, 'x');
    std::ofstream(root_ / "b.txt", std::ios::binary);
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string Root() const { return root_.string(); }
  fs::path root_;
};

TEST_F(DirectorySearchTest, FolderListsEveryEntryWithKindAndSize) {
  DirectorySearch search;
  ASSERT_TRUE(search.OpenFolder(Root()));
  std::map<std::string, DirectoryEntry> seen;
  DirectoryEntry e;
  while (search.Next(&e)) seen[e.name] = e;
  ASSERT_EQ(5u, seen.size());  // ".", "..", sub, a.exe, b.txt
  EXPECT_TRUE(seen["."].is_directory);
  EXPECT_TRUE(seen[".."].is_directory);
  EXPECT_TRUE(seen["sub"].is_directory);
  EXPECT_FALSE(seen["a.exe"].is_directory);
  EXPECT_EQ(1234u, seen["a.exe"].size);
  EXPECT_EQ(0u, seen["b.txt"].size);
}

// With sizes on demand a listing gives the same entries and kinds; a size it
// does give is right, and a link to a file is still followed and sized.
TEST_F(DirectorySearchTest, SizesOnDemandKeepEntriesAndKinds) {
#ifndef _WIN32
  fs::create_symlink(root_ / "a.exe", root_ / "link.exe");
  fs::create_directory_symlink(root_ / "sub", root_ / "link_dir");
#endif
  for (ListedSizes sizes : {ListedSizes::kAlways, ListedSizes::kOnDemand}) {
    DirectorySearch search;
    ASSERT_TRUE(search.OpenFolder(Root(), sizes));
    std::map<std::string, DirectoryEntry> seen;
    DirectoryEntry e;
    while (search.Next(&e)) seen[e.name] = e;
#ifndef _WIN32
    ASSERT_EQ(6u, seen.size());  // ".", "..", sub, a.exe, b.txt, link.exe (not link_dir)
    EXPECT_FALSE(seen["link.exe"].is_directory);
    EXPECT_TRUE(seen["link.exe"].size_known);
    EXPECT_EQ(1234u, seen["link.exe"].size);
#else
    ASSERT_EQ(5u, seen.size());
#endif
    EXPECT_TRUE(seen["sub"].is_directory);
    EXPECT_TRUE(seen["sub"].size_known);
    EXPECT_FALSE(seen["a.exe"].is_directory);
    EXPECT_FALSE(seen["b.txt"].is_directory);
    if (sizes == ListedSizes::kAlways) {
      EXPECT_TRUE(seen["a.exe"].size_known);
    }
    if (seen["a.exe"].size_known) {
      EXPECT_EQ(1234u, seen["a.exe"].size);
    }
  }
}

TEST_F(DirectorySearchTest, SingleFindsExactlyThePathGiven) {
  DirectorySearch search;
  ASSERT_TRUE(search.OpenSingle((root_ / "a.exe").string()));
  DirectoryEntry e;
  ASSERT_TRUE(search.Next(&e));
  EXPECT_EQ("a.exe", e.name);
  EXPECT_EQ(1234u, e.size);
  EXPECT_FALSE(search.Next(&e));
}

TEST_F(DirectorySearchTest, MissingPathsFindNothing) {
  DirectorySearch search;
  EXPECT_FALSE(search.OpenSingle((root_ / "missing.exe").string()));
  EXPECT_EQ(search.status(), SearchStatus::kNotFound);
  EXPECT_FALSE(search.OpenFolder((root_ / "missing").string()));
  EXPECT_EQ(search.status(), SearchStatus::kNotFound);
  DirectoryEntry e;
  EXPECT_FALSE(search.Next(&e));
  ASSERT_TRUE(search.OpenFolder(Root()));
  while (search.Next(&e)) {
  }
  EXPECT_EQ(search.status(), SearchStatus::kOk);  // ended, not failed
}

#ifndef _WIN32
// FIFOs and links to devices are listed as special, in either size mode and
// when named alone; a link that names nothing is left out.
TEST_F(DirectorySearchTest, SpecialFilesAreListedAsSuch) {
  ASSERT_EQ(0, mkfifo((root_ / "pipe").c_str(), 0600));
  fs::create_symlink("/dev/null", root_ / "null.exe");
  fs::create_symlink(root_ / "nowhere", root_ / "dangling.exe");
  for (ListedSizes sizes : {ListedSizes::kAlways, ListedSizes::kOnDemand}) {
    DirectorySearch search;
    ASSERT_TRUE(search.OpenFolder(Root(), sizes));
    std::map<std::string, DirectoryEntry> seen;
    DirectoryEntry e;
    while (search.Next(&e)) seen[e.name] = e;
    EXPECT_EQ(seen.count("dangling.exe"), 0u);
    for (const char* name : {"pipe", "null.exe"}) {
      ASSERT_EQ(seen.count(name), 1u) << name;
      EXPECT_TRUE(seen[name].is_special) << name;
      EXPECT_FALSE(seen[name].is_directory) << name;
    }
    EXPECT_FALSE(seen["a.exe"].is_special);
  }
  DirectorySearch single;
  ASSERT_TRUE(single.OpenSingle((root_ / "pipe").string()));
  DirectoryEntry e;
  ASSERT_TRUE(single.Next(&e));
  EXPECT_TRUE(e.is_special);
}
#endif

}  // namespace
}  // namespace qx::port
