// Folder listings and single-file searches on the real file system.
#include "common/port/directory_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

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
    ASSERT_EQ(7u, seen.size());  // ".", "..", sub, a.exe, b.txt, link.exe, link_dir
    // A link to a folder is listed as one, never as a folder.
    EXPECT_TRUE(seen["link_dir"].is_folder_link);
    EXPECT_FALSE(seen["link_dir"].is_directory);
    EXPECT_FALSE(seen["sub"].is_folder_link);
    EXPECT_FALSE(seen["link.exe"].is_folder_link);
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

std::vector<std::string> Names(DirectorySearch& search) {
  std::vector<std::string> names;
  DirectoryEntry e;
  while (search.Next(&e)) {
    if (e.name != "." && e.name != "..") names.push_back(e.name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A subfolder is opened through its parent's handle and never through a
// link, also when the name was a folder when the parent was listed.
TEST_F(DirectorySearchTest, ChildFoldersAreNeverReachedThroughALink) {
  const fs::path outside = root_.string() + "_outside";
  fs::create_directories(outside);
  std::ofstream(outside / "marker.txt") << "x";
  std::ofstream(root_ / "sub" / "inside.txt") << "x";
  fs::create_directory_symlink(outside, root_ / "link");

  DirectorySearch parent;
  ASSERT_TRUE(parent.OpenFolder(Root()));
  DirectorySearch child;
  ASSERT_TRUE(child.OpenChildFolder(parent, "sub"));
  EXPECT_EQ(std::vector<std::string>{"inside.txt"}, Names(child));
  EXPECT_FALSE(child.OpenChildFolder(parent, "link"));
  EXPECT_EQ(SearchStatus::kLink, child.status());
  EXPECT_FALSE(child.OpenChildFolder(parent, "a.exe"));
  EXPECT_EQ(SearchStatus::kNotFound, child.status());
  EXPECT_FALSE(child.OpenChildFolder(parent, "gone"));
  EXPECT_EQ(SearchStatus::kNotFound, child.status());

  // Swapped after the parent was opened: refused as a link.
  fs::rename(root_ / "sub", root_ / "sub.away");
  fs::create_directory_symlink(outside, root_ / "sub");
  EXPECT_FALSE(child.OpenChildFolder(parent, "sub"));
  EXPECT_EQ(SearchStatus::kLink, child.status());
  fs::remove(root_ / "sub");
  fs::rename(root_ / "sub.away", root_ / "sub");

  // A suspended parent comes back through its child, unless the child has
  // been moved elsewhere.
  ASSERT_TRUE(child.OpenChildFolder(parent, "sub"));
  parent.Suspend();
  EXPECT_TRUE(parent.Resume(child));
  DirectorySearch again;
  EXPECT_TRUE(again.OpenChildFolder(parent, "sub"));  // the handle works again
  parent.Suspend();
  fs::rename(root_ / "sub", outside / "moved");
  EXPECT_FALSE(parent.Resume(child));
  EXPECT_FALSE(again.OpenChildFolder(parent, "b.txt"));
  fs::remove_all(outside);
}
#endif

}  // namespace
}  // namespace qx::port
