/*
 * Tests the File class and the free functions of the file system port against real files and
 * folders. The FileSystemTest fixture gives every TEST_F its own ScratchFolder, where the test
 * builds files, folders, FIFOs and links. Results are checked through the port's own calls (Read,
 * GetPathAttributes, GetTimes) or through ScratchFolder's readers. Most tests are tables of cases,
 * with SCOPED_TRACE naming the failing one. Behaviour that differs by platform (share modes, short
 * paths, links and FIFOs, the size kept after a move, creation times under wine) is split by
 * _WIN32 or by RunningUnderWine.
 */
#include "common/port/file_system.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "common/port/scratch_folder.h"
#include "common/port/system.h"

namespace qx::port {
namespace {

// Reads from the current position in 64-byte chunks until Read returns 0 (end) or -1 (error). An
// error ends the loop without a report, so the result is whatever was read before it; a query
// handle, whose Read gives -1, yields "". A 150-byte file is read as 64, 64 and 22 bytes, then 0.
std::string ReadAll(File* file) {
  std::string out;
  char chunk[64];
  int64_t n;
  while ((n = file->Read(chunk, sizeof(chunk))) > 0) out.append(chunk, static_cast<size_t>(n));
  return out;
}

// The fixture's only state is a ScratchFolder named "fs". Its path(), Child() and WriteFile()
// supply the paths every TEST_F uses.
class FileSystemTest : public ::testing::Test {
 protected:
  ScratchFolder folder_{"fs"};
};

TEST_F(FileSystemTest, DispositionsCreateKeepOrRefuse) {
  struct Case {
    const char* name;
    bool exists_before;
    Disposition disposition;
    bool opens;
    const char* content_after;  // when it opens
  };
  const Case cases[] = {
      {"open existing, missing", false, Disposition::kOpenExisting, false, ""},
      {"open existing, present", true, Disposition::kOpenExisting, true, "old"},
      {"open always, missing", false, Disposition::kOpenAlways, true, ""},
      {"open always, present", true, Disposition::kOpenAlways, true, "old"},
      {"create always, present", true, Disposition::kCreateAlways, true, ""},
      {"create new, missing", false, Disposition::kCreateNew, true, ""},
      {"create new, present", true, Disposition::kCreateNew, false, ""},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder_.Child("f" + std::to_string(i++));
    if (c.exists_before) folder_.WriteFile("f" + std::to_string(i - 1), "old");
    File file;
    // ASSERT rather than EXPECT: if the open result is wrong, reading or checking attributes would
    // test the wrong thing, so the test stops there.
    ASSERT_EQ(file.Open(path, Access::kReadWrite, kShareAll, c.disposition), c.opens);
    EXPECT_EQ(file.is_open(), c.opens);
    if (c.opens) {
      EXPECT_EQ(ReadAll(&file), c.content_after);
    }
    PathAttributes attributes;
    // The path exists afterwards exactly when it existed before or the open created it. A refused
    // kCreateNew leaves the old file, and a refused kOpenExisting creates nothing.
    EXPECT_EQ(GetPathAttributes(path, &attributes), c.exists_before || c.opens);
  }
}

TEST_F(FileSystemTest, WriteAppendTruncateAndSize) {
  const std::string path = folder_.Child("data");
  {
    File file;
    ASSERT_TRUE(file.Open(path, Access::kWrite, kShareRead, Disposition::kCreateAlways));
    ASSERT_TRUE(file.Write("hello", 5));
  }
  {
    File file;
    // kOpenAlways keeps "hello" but starts at offset 0. Without SeekToEnd, " world" would
    // overwrite it; with it, the size is 5 + 6 = 11.
    ASSERT_TRUE(file.Open(path, Access::kWrite, kShareRead, Disposition::kOpenAlways));
    ASSERT_TRUE(file.SeekToEnd());
    ASSERT_TRUE(file.Write(" world", 6));
    uint64_t size = 0;
    ASSERT_TRUE(file.Size(&size));
    EXPECT_EQ(size, 11u);
  }
  EXPECT_EQ(ScratchFolder::ReadFile(path), "hello world");
  {
    File file;
    ASSERT_TRUE(file.Open(path, Access::kReadWrite, kShareAll, Disposition::kOpenExisting));
    // Truncate sets the length to 0 and moves the position back to 0, so the one-byte write leaves
    // exactly "x".
    ASSERT_TRUE(file.Truncate());
    ASSERT_TRUE(file.Write("x", 1));  // at offset 0 after the truncation
  }
  EXPECT_EQ(ScratchFolder::ReadFile(path), "x");
}

// The size at open is the file's size when it was opened, also after the
// handle has moved; Size() follows later growth. Closed files have neither.
TEST_F(FileSystemTest, SizeAtOpenIsTheSizeTheOpenFound) {
  const std::string path = folder_.WriteFile("grow", std::string(100, 'a'));
  File file;
  uint64_t size = 0;
  // A File that was never opened has no size at open: SizeAtOpen returns false before touching
  // `size`.
  EXPECT_FALSE(file.SizeAtOpen(&size));
  ASSERT_TRUE(file.Open(path, Access::kWrite, kShareAll, Disposition::kOpenExisting));
  ASSERT_TRUE(file.SizeAtOpen(&size));
  EXPECT_EQ(size, 100u);
  ASSERT_TRUE(file.SeekToEnd());
  ASSERT_TRUE(file.Write("more", 4));
  ASSERT_TRUE(file.Size(&size));
  EXPECT_EQ(size, 104u);
  // The move constructor copies size_at_open_. On POSIX that is the 100 that Adopt's fstat found
  // when the file was opened; on Windows SizeAtOpen asks the system again and sees the 4 appended
  // bytes.
  File moved(std::move(file));
  ASSERT_TRUE(moved.SizeAtOpen(&size));
#ifdef _WIN32
  EXPECT_EQ(size, 104u);  // asked anew
#else
  EXPECT_EQ(size, 100u);  // kept from the open
#endif
  moved.Close();
  EXPECT_FALSE(moved.SizeAtOpen(&size));
}

TEST_F(FileSystemTest, QueryHandleGivesSizeButNoContent) {
  const std::string path = folder_.WriteFile("q", std::string(1234, 'a'));
  File file;
  // On POSIX a kQuery open of an existing path uses O_PATH. fstat still works on that descriptor,
  // giving 1234, but read() is refused, so Read returns -1.
  ASSERT_TRUE(file.Open(path, Access::kQuery, kShareAll, Disposition::kOpenExisting));
  uint64_t size = 0;
  ASSERT_TRUE(file.Size(&size));
  EXPECT_EQ(size, 1234u);
  char byte;
  EXPECT_EQ(file.Read(&byte, 1), -1);
}

TEST_F(FileSystemTest, FolderIsNotAFile) {
  File file;
  // A folder is refused by Open, yet GetPathAttributes still reads it and reports it as a folder.
  EXPECT_FALSE(file.Open(folder_.path(), Access::kRead, kShareAll, Disposition::kOpenExisting));
  PathAttributes attributes;
  ASSERT_TRUE(GetPathAttributes(folder_.path(), &attributes));
  EXPECT_TRUE(attributes.is_directory);
}

// Every open says why it failed; only regular files are kept, and nothing
// waits: a FIFO without a writer or a device is refused at once, whatever
// the access asked.
TEST_F(FileSystemTest, OnlyRegularFilesOpenAndFailuresSayWhy) {
  const std::string file = folder_.WriteFile("file.txt", "content");
  struct Case {
    std::string path;
    OpenError error;
  };
  std::vector<Case> cases = {
      {file, OpenError::kNone},
      {folder_.Child("missing.txt"), OpenError::kNotFound},
      {folder_.Child("missing") + kPathSeparator + "x.txt", OpenError::kNotFound},
      {folder_.path(), OpenError::kNotRegular},
  };
#ifndef _WIN32
  // Natively each special entry takes its own route. The FIFO opens without waiting because of
  // O_NONBLOCK, then Adopt's fstat refuses it. "zero" hits ELOOP under O_NOFOLLOW, and
  // OpenThroughLink sees a device behind it. "link" reaches its regular target. "loop" fails the
  // O_PATH probe with ELOOP, which ErrorOf maps to kOther.
  ASSERT_EQ(0, mkfifo(folder_.Child("pipe").c_str(), 0600));
  ASSERT_EQ(0, symlink("/dev/zero", folder_.Child("zero").c_str()));
  ASSERT_EQ(0, symlink(file.c_str(), folder_.Child("link").c_str()));
  ASSERT_EQ(0, symlink("loop", folder_.Child("loop").c_str()));
  cases.push_back({folder_.Child("pipe"), OpenError::kNotRegular});
  cases.push_back({folder_.Child("zero"), OpenError::kNotRegular});
  cases.push_back({folder_.Child("link"), OpenError::kNone});
  cases.push_back({folder_.Child("loop"), OpenError::kOther});
#endif
  for (const Case& c : cases) {
    // Every case is tried with kQuery as well. That route opens with O_PATH and follows links, so
    // only Adopt's type check refuses the FIFO and the device there.
    for (Access access : {Access::kQuery, Access::kRead, Access::kReadWrite}) {
      File f;
      // The error starts as kOther, so a success case can only pass if Open really writes kNone
      // into it.
      OpenError error = OpenError::kOther;
      EXPECT_EQ(f.Open(c.path, access, kShareAll, Disposition::kOpenExisting, &error), c.error == OpenError::kNone)
          << c.path;
      EXPECT_EQ(error, c.error) << c.path << " access " << static_cast<int>(access);
      if (access == Access::kRead && f.is_open()) {
        EXPECT_EQ(ReadAll(&f), "content");
      }
    }
  }
}

#ifndef _WIN32
// A folder walk opens each listed file through the folder's descriptor: the
// judgement is Open's for the same path (regular files only, links resolved
// as Open resolves them, nothing waits), and it is the listed folder's entry
// that opens, even when the folder has been moved since it was listed.
TEST_F(FileSystemTest, OpeningThroughAListedFolderJudgesAsOpenDoes) {
  const std::string dir = folder_.Child("listed");
  ASSERT_TRUE(CreateFolder(dir));
  const std::string file = folder_.WriteFile("listed/file.txt", "content");
  ASSERT_TRUE(CreateFolder(dir + "/sub"));
  ASSERT_EQ(0, mkfifo((dir + "/pipe").c_str(), 0600));
  ASSERT_EQ(0, symlink("/dev/zero", (dir + "/zero").c_str()));
  // The link target is relative, so it resolves against the listed folder and reaches file.txt
  // beside it.
  ASSERT_EQ(0, symlink("file.txt", (dir + "/link").c_str()));
  ASSERT_EQ(0, symlink("loop", (dir + "/loop").c_str()));
  const int descriptor = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(descriptor, 0);
  for (const char* name : {"file.txt", "missing.txt", "sub", "pipe", "zero", "link", "loop"}) {
    SCOPED_TRACE(name);
    const std::string path = dir + "/" + name;
    File by_path;
    OpenError path_error = OpenError::kNone;
    const bool path_opened = by_path.Open(path, Access::kRead, kShareRead, Disposition::kOpenExisting, &path_error);
    // A descriptor of -1 forces OpenInFolder to fall back to Open by path. Both routes must give
    // the same result and the same error as the plain Open above.
    for (int folder : {descriptor, -1}) {
      File in_folder;
      OpenError error = OpenError::kNone;
      EXPECT_EQ(in_folder.OpenInFolder(folder, name, path, kShareRead, &error), path_opened);
      EXPECT_EQ(error, path_error);
      if (in_folder.is_open()) {
        EXPECT_EQ(ReadAll(&in_folder), "content");
      }
    }
  }

  const std::string moved = folder_.Child("moved");
  // After the rename, the descriptor still refers to the moved folder, so openat finds file.txt
  // there. The old `file` path no longer exists, so the -1 route ends in kNotFound.
  ASSERT_TRUE(RenamePath(dir, moved));
  File in_folder;
  OpenError error = OpenError::kNone;
  ASSERT_TRUE(in_folder.OpenInFolder(descriptor, "file.txt", file, kShareRead, &error));
  EXPECT_EQ(ReadAll(&in_folder), "content");
  File by_path;
  EXPECT_FALSE(by_path.OpenInFolder(-1, "file.txt", file, kShareRead, &error));
  EXPECT_EQ(error, OpenError::kNotFound);
  ::close(descriptor);
}

// Creating new never goes through a link: the open fails and the link's
// target is left as it was.
TEST_F(FileSystemTest, CreateNewNeverFollowsALink) {
  const std::string target = folder_.WriteFile("target.txt", "keep me");
  const std::string link = folder_.Child("planted");
  ASSERT_EQ(0, symlink(target.c_str(), link.c_str()));
  ASSERT_EQ(0, symlink(folder_.Child("nowhere").c_str(), folder_.Child("dangling").c_str()));
  File file;
  OpenError error;
  // kCreateNew opens with O_CREAT | O_EXCL | O_NOFOLLOW, which fails when anything is at the path.
  // That includes a link to an existing file and a dangling link.
  EXPECT_FALSE(file.Open(link, Access::kReadWrite, kShareAll, Disposition::kCreateNew, &error));
  EXPECT_FALSE(file.Open(folder_.Child("dangling"), Access::kReadWrite, kShareAll, Disposition::kCreateNew, &error));
  PathAttributes attributes;
  // The dangling link points at "nowhere". Had the open followed it, that file would now exist.
  EXPECT_FALSE(GetPathAttributes(folder_.Child("nowhere"), &attributes));  // not created through the link
  EXPECT_EQ(ScratchFolder::ReadFile(target), "keep me");
}
#endif

TEST_F(FileSystemTest, MovedFileKeepsItsHandle) {
  const std::string path = folder_.WriteFile("m", "abc");
  File a;
  ASSERT_TRUE(a.Open(path, Access::kRead, kShareAll, Disposition::kOpenExisting));
  // The moves leave kInvalid in the source through std::exchange. So a and b report closed, and
  // their destructors do not close the descriptor that c now owns.
  File b(std::move(a));
  EXPECT_FALSE(a.is_open());
  File c;
  c = std::move(b);
  EXPECT_FALSE(b.is_open());
  EXPECT_EQ(ReadAll(&c), "abc");
}

// Windows enforces share modes (this runs under wine in the win64 build);
// POSIX has none, so every second open succeeds there.
TEST_F(FileSystemTest, ShareModesDecideWhetherASecondHandleOpens) {
  struct Case {
    const char* name;
    Access first_access;
    uint32_t first_share;
    Access second_access;
    uint32_t second_share;
    bool second_opens_on_windows;
  };
  const Case cases[] = {
      // A writer is open: a reader that shares read only must be refused.
      {"writer open, read-share-only reader", Access::kWrite, kShareAll, Access::kRead, kShareRead, false},
      {"writer open, reader sharing writes", Access::kWrite, kShareAll, Access::kRead,
       kShareRead | kShareWrite, true},
      {"read-share-only reader open, writer", Access::kRead, kShareRead, Access::kWrite, kShareAll, false},
      {"two read-share-only readers", Access::kRead, kShareRead, Access::kRead, kShareRead, true},
      {"exclusive open, query handle", Access::kRead, kShareNone, Access::kQuery, kShareAll, true},
      {"exclusive open, reader", Access::kRead, kShareNone, Access::kRead, kShareAll, false},
  };
  const std::string path = folder_.WriteFile("shared", "content");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    File first;
    ASSERT_TRUE(first.Open(path, c.first_access, c.first_share, Disposition::kOpenExisting));
    File second;
#ifdef _WIN32
    EXPECT_EQ(second.Open(path, c.second_access, c.second_share, Disposition::kOpenExisting),
              c.second_opens_on_windows);
#else
    // POSIX ignores the share argument, so the second open succeeds in every case; only the
    // Windows branch checks the table's expectation.
    EXPECT_TRUE(second.Open(path, c.second_access, c.second_share, Disposition::kOpenExisting));
#endif
  }
}

// 2020-01-02 03:04:05.6789012 UTC and neighbours, in 100-ns ticks.
constexpr uint64_t kSomeTime = 132224930456789012ull;

TEST_F(FileSystemTest, TimesRoundTrip) {
  const std::string path = folder_.WriteFile("times", "t");
  File file;
  ASSERT_TRUE(file.Open(path, Access::kReadWrite, kShareRead | kShareWrite, Disposition::kOpenExisting));
  FileTimes before;
  ASSERT_TRUE(file.GetTimes(&before));
  EXPECT_NE(before.last_write, 0u);

  FileTimes wanted;
  // creation is 5e9 ticks, i.e. 500 s, earlier, and last_access is 1e6 ticks, i.e. 0.1 s, later.
  // The values round-trip exactly because ticks and nanoseconds convert without loss: kSomeTime %
  // 1e7 is 6789012 ticks, which becomes tv_nsec 678901200 and reads back as 6789012.
  wanted.creation = kSomeTime - 5'000'000'000ull;
  wanted.last_access = kSomeTime + 1'000'000ull;
  wanted.last_write = kSomeTime;
  ASSERT_TRUE(file.SetTimes(wanted));
  FileTimes after;
  ASSERT_TRUE(file.GetTimes(&after));
  EXPECT_EQ(after.last_write, wanted.last_write);
  EXPECT_EQ(after.last_access, wanted.last_access);
  if (RunningUnderWine()) {
    // wine reports success but does not keep the creation time (it reports
    // one derived from the other times).
    EXPECT_NE(after.creation, wanted.creation);
  } else {
    // Natively the creation time comes back from the "user.qx.creation" extended attribute that
    // SetTimes wrote.
    EXPECT_EQ(after.creation, wanted.creation);
  }
  file.Close();

  // The times are a property of the file, not of the handle.
  File reopened;
  // A new handle must read the same times, showing that they were stored with the file rather than
  // held on the handle.
  ASSERT_TRUE(reopened.Open(path, Access::kRead, kShareAll, Disposition::kOpenExisting));
  FileTimes again;
  ASSERT_TRUE(reopened.GetTimes(&again));
  EXPECT_EQ(again.creation, after.creation);
  EXPECT_EQ(again.last_write, wanted.last_write);
}

TEST_F(FileSystemTest, ZeroTimesAreLeftAlone) {
  const std::string path = folder_.WriteFile("zero", "z");
  File file;
  ASSERT_TRUE(file.Open(path, Access::kReadWrite, kShareAll, Disposition::kOpenExisting));
  FileTimes wanted;
  wanted.creation = kSomeTime;
  wanted.last_access = kSomeTime;
  wanted.last_write = kSomeTime;
  ASSERT_TRUE(file.SetTimes(wanted));
  FileTimes only_write;
  // only_write leaves creation and last_access at 0. ToTimespec turns a zero last_access into
  // UTIME_OMIT, and SetTimes skips the attribute for a zero creation, so only last_write moves, by
  // 1e7 ticks (1 s).
  only_write.last_write = kSomeTime + 10'000'000ull;
  ASSERT_TRUE(file.SetTimes(only_write));
  FileTimes after;
  ASSERT_TRUE(file.GetTimes(&after));
  EXPECT_EQ(after.last_write, only_write.last_write);
  EXPECT_EQ(after.last_access, kSomeTime);
  if (!RunningUnderWine()) {
    EXPECT_EQ(after.creation, kSomeTime);
  }
}

TEST_F(FileSystemTest, SimulatedFileSystemKeepsNoCreationTime) {
  const std::string path = folder_.WriteFile("nokeep", "n");
  File file;
  ASSERT_TRUE(file.Open(path, Access::kReadWrite, kShareAll, Disposition::kOpenExisting));
  FileTimes before;
  ASSERT_TRUE(file.GetTimes(&before));
  SimulateCreationTimeNotKept(true);
  FileTimes wanted = before;
  wanted.creation = kSomeTime;
  wanted.last_write = kSomeTime + 10'000'000ull;
  const bool set = file.SetTimes(wanted);
  // The switch is process-wide, so it is turned off before the ASSERT. A failing assertion would
  // otherwise leave it on for the tests that follow.
  SimulateCreationTimeNotKept(false);
  ASSERT_TRUE(set);
  FileTimes after;
  ASSERT_TRUE(file.GetTimes(&after));
  EXPECT_NE(after.creation, wanted.creation);
  if (!RunningUnderWine()) {
    // Natively `before.creation` is 0 unless a creation time was stored. With the switch on, the
    // attribute write is skipped, so the old value reads back.
    EXPECT_EQ(after.creation, before.creation);
  }
  EXPECT_EQ(after.last_write, wanted.last_write);
}

TEST_F(FileSystemTest, AttributesDeleteAndRename) {
  const std::string a = folder_.WriteFile("a", "12345");
  const std::string b = folder_.WriteFile("b", "1");
  PathAttributes attributes;
  ASSERT_TRUE(GetPathAttributes(a, &attributes));
  EXPECT_FALSE(attributes.is_directory);
  EXPECT_EQ(attributes.size, 5u);

  // RenamePath replaces an existing target, so b now holds a's five bytes and a is gone.
  ASSERT_TRUE(RenamePath(a, b));  // replaces b
  EXPECT_FALSE(GetPathAttributes(a, &attributes));
  EXPECT_EQ(ScratchFolder::ReadFile(b), "12345");

  ASSERT_TRUE(DeletePath(b));
  EXPECT_FALSE(GetPathAttributes(b, &attributes));
  // Deleting a missing file fails, and an empty path has no attributes.
  EXPECT_FALSE(DeletePath(b));
  EXPECT_FALSE(GetPathAttributes("", &attributes));
}

TEST_F(FileSystemTest, CreateFolderMakesOneLevelAndAcceptsAnExistingFolder) {
  const std::string made = folder_.Child("made");
  ASSERT_TRUE(CreateFolder(made));
  PathAttributes attributes;
  ASSERT_TRUE(GetPathAttributes(made, &attributes));
  EXPECT_TRUE(attributes.is_directory);
  EXPECT_TRUE(CreateFolder(made)) << "already there";
  // mkdir fails on the existing file, and the follow-up stat sees something that is not a folder,
  // so CreateFolder returns false. For a missing parent, mkdir and stat both fail.
  EXPECT_FALSE(CreateFolder(folder_.WriteFile("file", "x"))) << "a file is no folder";
  EXPECT_FALSE(CreateFolder(folder_.Child("missing") + kPathSeparator + "child")) << "one level only";
}

// Names are UTF-8 whatever the system's code page, at any length: every
// call reaches the file the name says, and only that one.
TEST_F(FileSystemTest, UnicodeNamesAtAnyLength) {
  const std::string deep = folder_.path() + kPathSeparator + std::string(120, 'd') + kPathSeparator +
                           std::string(120, 'e');
  // Made with std::filesystem because CreateFolder creates only one level. The two 120-character
  // folders push the "long" case past the Windows limit.
  std::filesystem::create_directories(std::filesystem::u8path(deep));
  struct Case {
    const char* what;
    std::string folder;
    std::string name;
  };
  const Case cases[] = {
      {"cafe", folder_.path(), "caf\xC3\xA9.exe"},
      {"cjk", folder_.path(), "\xE6\x97\xA5\xE6\x9C\xAC pest.exe"},
      {"euro", folder_.path(), "pest\xE2\x82\xAC.exe"},
      {"long", deep, "\xE6\x97\xA5-long-pest.exe"},  // over 259 characters
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = c.folder + kPathSeparator + c.name;
    const std::string moved = c.folder + kPathSeparator + "moved-" + c.name;
    File file;
    ASSERT_TRUE(file.Open(path, Access::kWrite, kShareNone, Disposition::kCreateNew));
    ASSERT_TRUE(file.Write("abc", 3));
    file.Close();
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::u8path(path)));
    PathAttributes attributes;
    ASSERT_TRUE(GetPathAttributes(path, &attributes));
    EXPECT_EQ(attributes.size, 3u);
    ASSERT_TRUE(RenamePath(path, moved));
    EXPECT_FALSE(GetPathAttributes(path, &attributes));
    ASSERT_TRUE(file.Open(moved, Access::kRead, kShareAll, Disposition::kOpenExisting));
    char bytes[4] = {};
    EXPECT_EQ(file.Read(bytes, sizeof bytes), 3);
    file.Close();
    ASSERT_TRUE(DeletePath(moved));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(moved)));
  }
  // A near name is another file: "pest?.exe" style substitutions never
  // reach it.
  const std::string bystander = folder_.WriteFile("pest_.exe", "keep");
  // The euro-named file was deleted in the loop, so deleting it again fails. The bystander, whose
  // name differs only in that character, must keep its content.
  EXPECT_FALSE(DeletePath(folder_.Child("pest\xE2\x82\xAC.exe")));
  EXPECT_EQ(ScratchFolder::ReadFile(bystander), "keep");
}

TEST_F(FileSystemTest, ShortPathOfMissingOrOversizedPathFails) {
  std::string out = "unchanged";
  EXPECT_FALSE(ShortPath(folder_.Child("missing"), 4095, &out));
  EXPECT_FALSE(ShortPath("", 4095, &out));
  const std::string file = folder_.WriteFile("s", "");
  std::string fits;
  ASSERT_TRUE(ShortPath(file, 4095, &fits));
  // Natively ShortPath fails when the path is longer than max_length, and a failing call leaves
  // `out` as it was. The bound is inclusive: a max_length equal to the path's length succeeds on
  // the following line.
  EXPECT_FALSE(ShortPath(file, fits.size() - 1, &out));
  EXPECT_EQ(out, "unchanged");
  std::string exact;
  ASSERT_TRUE(ShortPath(file, fits.size(), &exact));
  EXPECT_EQ(exact, fits);
}

#ifdef _WIN32
TEST_F(FileSystemTest, ShortPathOfLongNameIsEightDotThree) {
  const std::string folder = folder_.MakeFolder("A Rather Long Folder Name");
  const std::string file = folder + "\\another long file name.text";
  folder_.WriteFile("A Rather Long Folder Name\\another long file name.text", "x");
  std::string short_form;
  // 259 leaves room for the short form; on Windows it differs from the long path, is shorter, has
  // no spaces, and still names an existing file.
  ASSERT_TRUE(ShortPath(file, 259, &short_form));
  EXPECT_NE(short_form, file);
  EXPECT_LT(short_form.size(), file.size());
  EXPECT_EQ(short_form.find(' '), std::string::npos);
  PathAttributes attributes;
  EXPECT_TRUE(GetPathAttributes(short_form, &attributes));
}
#else
TEST_F(FileSystemTest, ShortPathIsThePathItselfNatively) {
  const std::string file = folder_.WriteFile("A Rather Long File Name.text", "x");
  std::string short_form;
  // Natively ShortPath checks that the path exists and returns it unchanged, spaces and all.
  ASSERT_TRUE(ShortPath(file, 4095, &short_form));
  EXPECT_EQ(short_form, file);
}
#endif

TEST(FileSystemFacts, ExecutableAndTempFolder) {
  std::string exe;
  ASSERT_TRUE(ExecutablePath(&exe));
  // The path must name this test program and exist. The POSIX side reads it once from
  // /proc/self/exe.
  EXPECT_NE(exe.find("port_file_system_test"), std::string::npos) << exe;
  PathAttributes attributes;
  EXPECT_TRUE(GetPathAttributes(exe, &attributes));

  std::string temp;
  ASSERT_TRUE(TempFolder(&temp));
  ASSERT_FALSE(temp.empty());
  // TempFolder always ends in the separator: natively it appends one when TMPDIR, or the /tmp
  // fallback, lacks it.
  EXPECT_EQ(temp.back(), kPathSeparator);
  ASSERT_TRUE(GetPathAttributes(temp, &attributes));
  EXPECT_TRUE(attributes.is_directory);
}

}  // namespace
}  // namespace qx::port
