#include "engine/exclusion_list.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "common/base/data_folders.h"
#include "common/port/directory_search.h"
#include "common/port/file_lock.h"
#include "common/port/file_system.h"
#include "common/port/registry.h"
#include "common/port/scratch_folder.h"
#include "common/port/system.h"
#ifdef _WIN32
#include "common/port/long_path_testing_win32.h"
#endif

namespace qx::engine {
namespace {

using port::ScratchFolder;
constexpr char kSep = port::kPathSeparator;

// True when a creation time written in `folder` is kept there.
bool FolderKeepsCreationTimes(const ScratchFolder& folder) {
  const std::string path = folder.WriteFile("keeps-creation-check", "x");
  port::File file;
  port::FileTimes times;
  bool kept = false;
  if (file.Open(path, port::Access::kReadWrite, port::kShareAll, port::Disposition::kOpenExisting) &&
      file.GetTimes(&times)) {
    times.creation = WithStamp(times.creation, static_cast<uint16_t>(StampOf(times.creation) ^ 0x1234));
    port::FileTimes back;
    kept = file.SetTimes(times) && file.GetTimes(&back) && back.creation == times.creation;
  }
  file.Close();
  port::DeletePath(path);
  return kept;
}

// The form entries are kept in: short where the path exists (Windows),
// else as given.
std::string ShortForm(const std::string& path) {
  std::string short_form;
  return port::ShortPath(path, 4095, &short_form) ? short_form : path;
}

// A list on excluded.dat in a scratch folder, with every message caught.
// Paths under test are built on the folder's short form, as the list keeps
// existing paths.
class ExclusionListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = ShortForm(folder_.path());
    file_ = folder_.Child("excluded.dat");
    list_.SetFilePath(file_);
    port::SetMessageSink([this](const std::string& caption, const std::string& text, port::MessageIcon icon) {
      messages_.push_back(caption + ": " + text);
      icons_.push_back(icon);
    });
  }
  void TearDown() override {
    port::SetMessageSink(nullptr);
    port::SimulateCreationTimeNotKept(false);
  }

  // A folder created inside the scratch folder, and a path there (which
  // need not exist). Relative parts use 8.3-sized names.
  std::string Dir(const std::string& relative) {
    folder_.MakeFolder(relative);
    return Path(relative);
  }
  std::string Path(const std::string& relative) { return base_ + kSep + relative; }
  std::string FileContent() const { return ScratchFolder::ReadFile(file_); }
  std::vector<std::string> Enumerate(ExclusionList* list) {
    std::vector<std::string> out;
    for (const char* e = list->FindFirst(); e != nullptr; e = list->FindNext()) out.push_back(e);
    return out;
  }

  ScratchFolder folder_{"exclusions"};
  std::string base_;
  std::string file_;
  ExclusionList list_;
  std::vector<std::string> messages_;
  std::vector<port::MessageIcon> icons_;
};

TEST(ParseExclusionLines, CutsCommentsSkipsEmptyAndOverlongLines) {
  const std::string line510(510, 'a');
  const std::string line511(511, 'b');
  struct Case {
    const char* what;
    std::string content;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"crlf lines", "C:\\A\r\nC:\\B\r\n", {"C:\\A", "C:\\B"}},
      {"lf lines and no final line end", "C:\\A\nC:\\B", {"C:\\A", "C:\\B"}},
      {"comment after bar", "C:\\A|my tools\r\n", {"C:\\A"}},
      {"bar first gives an empty line", "|only a comment\r\n", {}},
      {"empty lines", "\r\n\r\nC:\\A\r\n\n", {"C:\\A"}},
      {"second bar stays in the comment", "C:\\A|x|y\r\n", {"C:\\A"}},
      {"longest line read", line510 + "\r\n", {line510}},
      {"longer lines skipped whole", line511 + "|c\r\nC:\\A\r\n", {"C:\\A"}},
      {"lone CR stays in the line", "C:\\A\rB\r\n", {"C:\\A\rB"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ParseExclusionLines(c.content), c.expected);
  }
}

TEST_F(ExclusionListTest, FolderEntryCoversItsTreeButNotLongerSiblings) {
  const std::string tools = Dir("TOOLS");
  Dir(std::string("TOOLS") + kSep + "SUB");
  Dir("TOOLSET");
  ASSERT_TRUE(list_.Add(tools));
  struct Case {
    std::string path;
    bool excluded;
  };
  const Case cases[] = {
      {tools, true},
      {tools + kSep, true},
      {tools + kSep + "A.EXE", true},
      {tools + kSep + "SUB" + kSep + "B.DLL", true},
      {Path("TOOLSET") + kSep + "C.EXE", false},
      {Path("TOOLSET"), false},
      {Path("TOOL"), false},
      {Path("tools") + kSep + "a.exe", true},  // case does not matter
  };
  for (const Case& c : cases) EXPECT_EQ(list_.IsExcluded(c.path), c.excluded) << c.path;
}

#ifndef _WIN32
TEST(NormalisePosixPath, OneSpellingPerPath) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"/srv/bin", "/srv/bin"},     {"/srv//bin", "/srv/bin"},     {"/srv/./bin", "/srv/bin"},
      {"//srv///bin//", "/srv/bin"}, {"/srv/bin/.", "/srv/bin"},     {"/srv/bin/", "/srv/bin"},
      {"/./srv/.//bin", "/srv/bin"}, {"/", "/"},                     {"//", "/"},
      {"/.", "/"},                   {"./a/b", "a/b"},               {"a//b/", "a/b"},
      {".", "."},                    {"./", "."},                    {"", ""},
      {"/a/../b", "/a/../b"},        {"/a/.b/c.", "/a/.b/c."},       {"/a/..", "/a/.."},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalisePosixPath(c.in), c.out) << c.in;
}

// An entry matches at the start of a path and at a folder boundary only,
// whatever the spelling of either; the fixed words still apply.
TEST_F(ExclusionListTest, PosixEntriesMatchAtFolderBoundariesOfNormalisedPaths) {
  ASSERT_EQ(base_.front(), '/');
  folder_.WriteFile("excluded.dat", "/srv//bin/\r\nbin\r\n.\r\n" + base_ + "/./one.exe\r\n");
  TamperStamp().Stamp(file_);  // an entry written by hand, then stamped as the engine would
  list_.Reload();
  ASSERT_EQ(4u, list_.Entries().size());
  const struct {
    std::string path;
    bool excluded;
  } cases[] = {
      {Path("srv/bin"), false},  // the entry names /srv/bin, not a folder below the scratch folder
      {"/srv/bin", true},
      {"/srv/bin/evil.exe", true},
      {"/srv//bin//evil.exe", true},
      {"/srv/./bin/evil.exe", true},
      {"//srv/bin", true},
      {"/srv/cabin/evil.exe", false},
      {"/srv/binary/evil.exe", false},
      {"/x/srv/bin/evil.exe", false},
      {"/usr/bin/ls", false},  // the relative entry "bin" names no place
      {"/tmp/evil.exe", false},  // nor does "."
      {base_ + "/one.exe", true},
      {base_ + "//one.exe", true},
      {base_ + "/one.exe.txt", false},
      {"/srv/quarantine/x.exe", true},
  };
  for (const auto& c : cases) EXPECT_EQ(list_.IsExcluded(c.path), c.excluded) << c.path;
}

TEST_F(ExclusionListTest, PosixEntriesAreStoredAndRemovedNormalised) {
  const std::string tools = Dir("TOOLS");
  ASSERT_TRUE(list_.Add(base_ + "//./TOOLS//"));
  EXPECT_EQ(FileContent(), tools + "\r\n");
  EXPECT_TRUE(list_.IsExcluded(tools + "/a.exe"));
  EXPECT_TRUE(list_.Remove(base_ + "/./TOOLS"));
  EXPECT_FALSE(list_.IsExcluded(tools + "/a.exe"));
}
#endif

TEST_F(ExclusionListTest, FixedWordsExcludeInAnyCaseWithAnEmptyList) {
  struct Case {
    std::string path;
    bool excluded;
  };
  const Case cases[] = {
      {Path("Quarantine") + kSep + "x.exe", true},
      {Path("myquarantined.exe"), true},
      {Path("_restore") + kSep + "RP1" + kSep + "A0001.exe", true},
      {Path("SYSTEM VOLUME INFORMATION") + kSep + "_RESTORE{1}", true},
      {Path("restore") + kSep + "x.exe", false},
      {Path("quarantin") + kSep + "x.exe", false},
      {Path("old") + kSep + "was_Restore", true},  // the word ends the path
      {Path("old") + kSep + "was_restor", false},  // cut by the end of the path
      {Path("plain.exe"), false},
      {Path("qQuArAnTiNe.exe"), true},   // a false start just before the word
      {Path("__RESTORE"), true},
      {Path("q_quarantin_restor") + kSep + "x", false},
      {Path("\xCE\xA9\xD1quarantine\xFF.exe"), true},  // bytes above ASCII around it
      {Path("\xD1UARANTINE.exe"), false},  // 0xD1 is no 'Q' in any case
  };
  for (const Case& c : cases) EXPECT_EQ(list_.IsExcluded(c.path), c.excluded) << c.path;
}

// A walk asks for the entries of one folder with one memo, which keeps what
// the folder's part of the path holds: each entry's answer must still be
// that of its whole path, whichever entry comes first.
TEST_F(ExclusionListTest, EntriesOfOneFolderFindTheFixedWordsOfTheirWholePath) {
  std::vector<std::string> names = {"plain.exe", "x_quarantine.exe", "quarantin", "e", "_restore"};
  if (kSep == '/') {
    // Natively "\\" is a name character, so a name may look like a path.
    names.insert(names.end(), {"a\\QUARANTINE", "QUARAN\\TINE", "_RESTORE\\b"});
  }
  for (const char* folder : {"plain", "the_Quarantine_folder", "_RESTORE", "quarantin", "a_restor"}) {
    for (size_t first = 0; first < names.size(); ++first) {
      FolderMemo memo;
      for (size_t k = 0; k < names.size(); ++k) {
        const std::string& name = names[(first + k) % names.size()];
        const std::string path = Path(folder) + kSep + name;
        EXPECT_EQ(list_.IsExcludedEntry(path, name, &memo), list_.IsExcluded(path)) << path;
      }
    }
  }
}

// Paths and entries are compared with their dot parts resolved as the
// system resolves them: on Windows by the text alone ("." and ".." parts,
// repeated separators), natively "." parts and repeated separators only
// (".." goes where links lead, which the text cannot tell).
TEST_F(ExclusionListTest, DotPartsAreResolvedAsTheSystemResolvesThem) {
  const bool windows = kSep == '\\';
  ASSERT_TRUE(list_.Add(Dir("TOOLS")));
  ASSERT_TRUE(list_.Add(Path(std::string("A") + kSep + "." + kSep + "B")));  // stored resolved
  EXPECT_NE(FileContent().find(Path(std::string("A") + kSep + "B") + "\r\n"), std::string::npos) << FileContent();
  const std::string s(1, kSep);
  const struct {
    std::string path;
    bool excluded;
  } cases[] = {
      {Path("." + s + "TOOLS" + s + "x.exe"), true},
      {Path("TOOLS" + s + s + "x.exe"), true},
      {Path("TOOLS" + s + "."), true},
      {Path("SUB" + s + ".." + s + "TOOLS" + s + "x.exe"), windows},
      {Path("TOOLS" + s + ".." + s + "OTHER" + s + "x.exe"), !windows},
      {Path("TOOLS" + s + "SUB" + s + ".." + s + "x.exe"), true},
      {Path("A" + s + "B" + s + "x.exe"), true},
      {Path("A" + s + "." + s + "B" + s + "x.exe"), true},
      {Path("A" + s + "BB" + s + "x.exe"), false},
      {Path("OTHER" + s + "." + s + "x.exe"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(list_.IsExcluded(c.path), c.excluded) << c.path;
  if (windows) {
    // ".." stops at the drive's root.
    const std::string drive = base_.substr(0, 2);
    EXPECT_TRUE(list_.IsExcluded(drive + "\\..\\..\\" + base_.substr(3) + "\\TOOLS\\x.exe"));
  }
}

TEST_F(ExclusionListTest, AddingWhatIsAlreadyExcludedWritesNothing) {
  // A path with a fixed word is excluded before any file exists.
  EXPECT_TRUE(list_.Add(Path("quarantine") + kSep + "x.exe"));
  port::PathAttributes attributes;
  EXPECT_FALSE(port::GetPathAttributes(file_, &attributes));

  const std::string tools = Dir("TOOLS");
  ASSERT_TRUE(list_.Add(tools));
  const std::string before = FileContent();
  EXPECT_EQ(before, tools + "\r\n");
  EXPECT_TRUE(list_.Add(tools + kSep + "SUB" + kSep + "B.DLL"));
  EXPECT_TRUE(list_.Add(tools));
  EXPECT_TRUE(list_.Add(Path("tools")));
  EXPECT_EQ(FileContent(), before);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(ExclusionListTest, TrailingSeparatorIsNotStored) {
  const std::string dir = Dir("DIR");
  ASSERT_TRUE(list_.Add(dir + kSep));
  EXPECT_EQ(FileContent(), dir + "\r\n");
  EXPECT_EQ(Enumerate(&list_), std::vector<std::string>{dir});
}

TEST_F(ExclusionListTest, EntriesAreAppendedInOrderAndEnumerated) {
  const std::string a = Dir("A"), b = Path("B.EXE"), c = Dir("C");
  ASSERT_TRUE(list_.Add(a));
  ASSERT_TRUE(list_.Add(b));  // need not exist
  ASSERT_TRUE(list_.Add(c));
  EXPECT_EQ(FileContent(), a + "\r\n" + b + "\r\n" + c + "\r\n");
  EXPECT_EQ(Enumerate(&list_), (std::vector<std::string>{a, b, c}));
  EXPECT_EQ(list_.FindNext(), nullptr);  // stays at the end
}

TEST_F(ExclusionListTest, EnumeratedTextsOutliveReloadsUntilTheNextFindFirst) {
  const std::string a = Dir("A"), b = Dir("B");
  ASSERT_TRUE(list_.Add(a));
  ASSERT_TRUE(list_.Add(b));
  const char* first = list_.FindFirst();
  ASSERT_NE(first, nullptr);
  // Reloads by other calls (walks, adds, removes) swap the list.
  list_.Reload();
  ASSERT_TRUE(list_.Add(Dir("C")));
  ASSERT_TRUE(list_.Remove(b));
  EXPECT_EQ(std::string(first), a);
  const char* second = list_.FindNext();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(std::string(second), b);  // the enumeration's own snapshot
  EXPECT_EQ(list_.FindNext(), nullptr);
  EXPECT_EQ(Enumerate(&list_), (std::vector<std::string>{a, Path("C")}));
}

TEST_F(ExclusionListTest, EmptyOrMissingFileIsNeverTampered) {
  EXPECT_EQ(list_.FindFirst(), nullptr);  // missing
  folder_.WriteFile("excluded.dat", "");
  list_.Reload();
  EXPECT_EQ(list_.FindFirst(), nullptr);
  EXPECT_TRUE(messages_.empty());
  port::PathAttributes attributes;
  EXPECT_TRUE(port::GetPathAttributes(file_, &attributes));
}

TEST_F(ExclusionListTest, OutsideEditEmptiesTheFileAndWarnsOnce) {
  const bool kept = FolderKeepsCreationTimes(folder_);
  const std::string tools = Dir("TOOLS");
  ASSERT_TRUE(list_.Add(tools));
  // A text editor saving over the file changes the content, not the stamp.
  const std::string edited = tools + "\r\n" + Path("EVIL") + "\r\n";
  folder_.WriteFile("excluded.dat", edited);

  ExclusionList fresh;  // a new process: no knowledge of the folder yet
  fresh.SetFilePath(file_);
  for (ExclusionList* list : {&list_, &fresh}) {
    SCOPED_TRACE(list == &list_ ? "same list" : "fresh list");
    messages_.clear();
    folder_.WriteFile("excluded.dat", edited);
    list->Reload();
    list->Reload();  // the emptied file passes
    if (kept) {
      ASSERT_EQ(messages_.size(), 1u);
      EXPECT_EQ(messages_[0],
                "Quellix: Quellix has detected an unauthorized change to excluded.dat. Its content will be "
                "discarded.");
      EXPECT_EQ(icons_.back(), port::MessageIcon::kError);
      EXPECT_EQ(FileContent(), "");
      EXPECT_TRUE(list->Entries().empty());
      EXPECT_FALSE(list->IsExcluded(tools + kSep + "A.EXE"));
    } else {
      // Where stamps cannot be kept (wine) the check is skipped.
      EXPECT_TRUE(messages_.empty());
      EXPECT_EQ(FileContent(), edited);
      EXPECT_EQ(list->Entries().size(), 2u);
    }
  }
}

TEST_F(ExclusionListTest, FindFirstAndAddReportTamperingToo) {
  if (!FolderKeepsCreationTimes(folder_)) GTEST_SKIP() << "creation times are not kept in " << folder_.path();
  folder_.WriteFile("excluded.dat", "never stamped\r\n");
  EXPECT_EQ(list_.FindFirst(), nullptr);
  EXPECT_EQ(messages_.size(), 1u);
  folder_.WriteFile("excluded.dat", "never stamped\r\n");
  const std::string dir = Dir("D");
  EXPECT_TRUE(list_.Add(dir));
  EXPECT_EQ(messages_.size(), 2u);
  EXPECT_EQ(FileContent(), dir + "\r\n");  // the tampered content is gone
}

// Natively the file system is made to drop creation times; under wine it
// really does. Either way, the engine's own writes must survive reloads, also
// by a list that starts without knowledge (a new process).
TEST_F(ExclusionListTest, StampsThatAreNotKeptDoNotDestroyTheList) {
  port::SimulateCreationTimeNotKept(true);
  const std::string a = Dir("A"), b = Dir("B");
  ASSERT_TRUE(list_.Add(a));
  ASSERT_TRUE(list_.Add(b));
  ASSERT_TRUE(list_.Remove(a));
  ASSERT_TRUE(list_.Add(Path("C")));
  list_.Reload();
  EXPECT_EQ(list_.Entries(), (std::vector<std::string>{b, Path("C")}));

  ExclusionList fresh;
  fresh.SetFilePath(file_);
  fresh.Reload();
  EXPECT_EQ(fresh.Entries(), (std::vector<std::string>{b, Path("C")}));
  EXPECT_TRUE(fresh.IsExcluded(b + kSep + "X.EXE"));
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(FileContent(), b + "\r\n" + Path("C") + "\r\n");
}

TEST_F(ExclusionListTest, RemoveMatchesStoredEntriesIgnoringCaseAndOneSeparator) {
  const std::string a = Dir("Alpha"), b = Dir("Beta");
  ASSERT_TRUE(list_.Add(a));
  ASSERT_TRUE(list_.Add(b));
  EXPECT_FALSE(list_.Remove(Path("Gamma")));
  EXPECT_FALSE(list_.Remove(a + kSep + "inner"));  // inside, but not an entry
  EXPECT_EQ(FileContent(), a + "\r\n" + b + "\r\n");

  EXPECT_TRUE(list_.Remove(Path("ALPHA") + kSep));
  EXPECT_EQ(FileContent(), b + "\r\n");
  EXPECT_FALSE(list_.IsExcluded(a + kSep + "x.exe"));
  EXPECT_TRUE(list_.IsExcluded(b + kSep + "x.exe"));
  EXPECT_FALSE(list_.Remove(a));
  EXPECT_TRUE(messages_.empty());
}

TEST_F(ExclusionListTest, RemovalMarkerEntriesAreDroppedOnRewrite) {
  const std::string keep = Dir("KEEP"), gone = Dir("GONE");
  // User lines that read like the marker, written by hand (Add refuses
  // them: they are not absolute paths).
  folder_.WriteFile("excluded.dat", keep + "\r\nbadfood\r\nBadFood2\r\n" + gone + "\r\n");
  TamperStamp().Stamp(file_);
  EXPECT_EQ(Enumerate(&list_), (std::vector<std::string>{keep, "badfood", "BadFood2", gone}));
  ASSERT_TRUE(list_.Remove(gone));
  EXPECT_EQ(FileContent(), keep + "\r\nBadFood2\r\n");
}

TEST_F(ExclusionListTest, CommentedLinesExcludeTheirPath) {
  const std::string tools = Dir("TOOLS");
  // Written by the engine's own stamp so the content is trusted.
  folder_.WriteFile("excluded.dat", tools + "|my tools, keep\r\n\r\n|just a note\r\n");
  TamperStamp().Stamp(file_);
  list_.Reload();
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(list_.Entries(), std::vector<std::string>{tools});
  EXPECT_TRUE(list_.IsExcluded(tools + kSep + "A.EXE"));
  // The next rewrite keeps the path and drops the comment.
  ASSERT_TRUE(list_.Add(Dir("MORE")));
  ASSERT_TRUE(list_.Remove(Path("MORE")));
  EXPECT_EQ(FileContent(), tools + "\r\n");
}

// Lines that are not absolute paths (or name a root) would match everywhere
// or nowhere in particular: they stay in the file and are enumerated, but
// exclude nothing, while an absolute entry beside them works as ever.
TEST_F(ExclusionListTest, EntriesThatAreNotAbsolutePathsAreKeptButNeverMatch) {
  const std::string tools = Dir("TOOLS");
  const std::vector<std::string> inactive = {
      ":", "C:", "C:TOOLS", "relative\\path", "\\\\server", "\\\\server\\", "\\TOOLS", "TOOLS",
      "bin", "./bin", ".", "/", "//", "/.", " ",
  };
  std::string content;
  for (const std::string& line : inactive) content += line + "\r\n";
  folder_.WriteFile("excluded.dat", content + tools + "\r\n");
  TamperStamp().Stamp(file_);
  std::vector<std::string> all = inactive;
  all.push_back(tools);
  EXPECT_EQ(Enumerate(&list_), all);

  const std::string paths[] = {
      Path("OTHER") + kSep + "A.EXE",
      Path("TOOLS2") + kSep + "A.EXE",
      Path("bin") + kSep + "A.EXE",
      "C:\\TOOLS\\A.EXE",
      "C:\\WINDOWS\\EXPLORER.EXE",
      "\\\\server\\share\\A.EXE",
      "/usr/bin/ls",
      "/srv/TOOLS/a.exe",
  };
  for (const std::string& path : paths) EXPECT_FALSE(list_.IsExcluded(path)) << path;
  EXPECT_TRUE(list_.IsExcluded(tools + kSep + "A.EXE"));

  // Changes keep them: an addition appends, a removal rewrites.
  const std::string more = Dir("MORE");
  ASSERT_TRUE(list_.Add(more));
  EXPECT_EQ(FileContent(), content + tools + "\r\n" + more + "\r\n");
  ASSERT_TRUE(list_.Remove(more));
  EXPECT_EQ(FileContent(), content + tools + "\r\n");
  // And they can be taken off like any entry.
  // (Natively "/", "//" and "/." are one entry once normalised, as are
  // "bin" and "./bin": the first removal takes all of them.)
  EXPECT_TRUE(list_.Remove(":"));
  for (const std::string& line : inactive) list_.Remove(line);
  EXPECT_EQ(Enumerate(&list_), std::vector<std::string>{tools});
  EXPECT_TRUE(messages_.empty());
}

// Adding an entry that would not take part in matching is refused, and
// nothing is written.
TEST_F(ExclusionListTest, EntriesThatAreNotAbsolutePathsCannotBeAdded) {
  const std::string refused[] = {
      ":", "C:", "C:\\", "C:TOOLS", "relative\\path", "\\\\server", "\\TOOLS", "TOOLS", "bin/x", ".", "/", "//", "/.",
  };
  for (const std::string& path : refused) EXPECT_FALSE(list_.Add(path)) << path;
  port::PathAttributes attributes;
  EXPECT_FALSE(port::GetPathAttributes(file_, &attributes));
  EXPECT_TRUE(list_.Entries().empty());
}

// A reload that finds a wrong stamp while another holder of the file's lock
// is between writing and stamping waits for the lock and judges the file as
// it is then: the change is not taken for tampering.
TEST_F(ExclusionListTest, WrongStampSeenDuringAnotherWritersChangeIsNotTampering) {
  if (!FolderKeepsCreationTimes(folder_)) GTEST_SKIP() << "creation times are not kept in " << folder_.path();
  const std::string a = Dir("A"), b = Dir("B");
  ASSERT_TRUE(list_.Add(a));
  std::atomic<bool> written{false};
  std::thread writer([&] {
    port::FileLock lock;
    ASSERT_TRUE(lock.Lock(file_, 5000));
    folder_.WriteFile("excluded.dat", a + "\r\n" + b + "\r\n");
    written.store(true);
    // Long enough for the reload below to find the stamp wrong.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    TamperStamp().Stamp(file_);
  });
  while (!written.load()) std::this_thread::yield();
  ExclusionList reader;  // another process's view: no knowledge of the folder
  reader.SetFilePath(file_);
  reader.Reload();
  writer.join();
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(reader.Entries(), (std::vector<std::string>{a, b}));
  EXPECT_EQ(FileContent(), a + "\r\n" + b + "\r\n");
}

// The list is replaced by a new file of this process's own: one that holds
// that file's name already is neither written nor removed, and nothing is
// left behind.
TEST_F(ExclusionListTest, ChangesReplaceTheFileAndLeaveNothingBehind) {
  const std::string planted = file_ + "." + std::to_string(port::CurrentProcessId()) + ".new";
  folder_.WriteFile(planted.substr(folder_.path().size() + 1), "someone else's");
  const std::string a = Dir("A"), b = Dir("B");
  ASSERT_TRUE(list_.Add(a));
  ASSERT_TRUE(list_.Add(b));
  ASSERT_TRUE(list_.Remove(a));
  EXPECT_EQ(FileContent(), b + "\r\n");
  EXPECT_EQ(ScratchFolder::ReadFile(planted), "someone else's");
  port::PathAttributes attributes;
  for (int i = 1; i < 4; ++i) {
    const std::string other = file_ + "." + std::to_string(port::CurrentProcessId()) + "." + std::to_string(i) + ".new";
    EXPECT_FALSE(port::GetPathAttributes(other, &attributes)) << other;
  }
}

#ifndef _WIN32
// A list the user made read-only is never replaced, although its folder
// would allow it.
TEST_F(ExclusionListTest, ReadOnlyListIsLeftAlone) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write every file";
  const std::string a = Dir("A");
  ASSERT_TRUE(list_.Add(a));
  ASSERT_EQ(::chmod(file_.c_str(), 0444), 0);
  EXPECT_FALSE(list_.Add(Dir("B")));
  EXPECT_TRUE(list_.Remove(a));  // found, but the rewrite is refused: it comes back
  EXPECT_EQ(FileContent(), a + "\r\n");
  EXPECT_EQ(list_.Entries(), std::vector<std::string>{a});
}
#endif

TEST_F(ExclusionListTest, OverlongEntriesAreRefused) {
  std::string at_limit = Path("");
  at_limit += std::string(ExclusionList::kMaxEntryLength - at_limit.size(), 'L');
  const std::string over = at_limit + "M";
  EXPECT_FALSE(list_.Add(over));
  port::PathAttributes attributes;
  EXPECT_FALSE(port::GetPathAttributes(file_, &attributes));
  EXPECT_TRUE(list_.Add(at_limit));
  EXPECT_EQ(list_.Entries(), std::vector<std::string>{at_limit});

  // A longer line in the file (written by hand, stamped) is skipped at load.
  folder_.WriteFile("excluded.dat", over + "\r\n" + at_limit + "\r\n");
  TamperStamp().Stamp(file_);
  list_.Reload();
  EXPECT_EQ(list_.Entries(), std::vector<std::string>{at_limit});
}

TEST_F(ExclusionListTest, EmptyPathIsRefused) {
  EXPECT_FALSE(list_.Add(""));
  EXPECT_FALSE(list_.Add(std::string(1, kSep)));
}

TEST_F(ExclusionListTest, AddFailsWhenTheFileCannotBeOpened) {
  list_.SetFilePath(Path("no such folder") + kSep + "excluded.dat");
  EXPECT_FALSE(list_.Add(Dir("A")));
  EXPECT_TRUE(list_.Entries().empty());
}

TEST_F(ExclusionListTest, LastLineWithoutLineEndIsNotGluedToTheNewEntry) {
  const std::string a = Dir("A"), b = Dir("B");
  folder_.WriteFile("excluded.dat", a);  // no line end
  TamperStamp().Stamp(file_);
  ASSERT_TRUE(list_.Add(b));
  EXPECT_EQ(FileContent(), a + "\r\n" + b + "\r\n");
  EXPECT_EQ(list_.Entries(), (std::vector<std::string>{a, b}));
}

#ifdef _WIN32
TEST_F(ExclusionListTest, EntriesAreKeptInShortForm) {
  const std::string long_dir = Dir("Program Files Of Tools");
  std::string short_dir;
  ASSERT_TRUE(port::ShortPath(long_dir, 259, &short_dir));
  ASSERT_NE(short_dir, long_dir);
  ASSERT_TRUE(list_.Add(long_dir));
  EXPECT_EQ(FileContent(), short_dir + "\r\n");
  // Both forms of paths inside are excluded, compared in short form.
  folder_.WriteFile("Program Files Of Tools\\some program.exe", "x");
  EXPECT_TRUE(list_.IsExcluded(long_dir + "\\some program.exe"));
  EXPECT_TRUE(list_.IsExcluded(short_dir + "\\some program.exe"));
  // Removal compares with the stored (short) form, unconverted.
  EXPECT_FALSE(list_.Remove(long_dir));
  EXPECT_TRUE(list_.Remove(short_dir));
  EXPECT_EQ(FileContent(), "");
}
#endif

// A walk judges each entry of a folder it listed by the entry's short name
// joined to what an earlier entry's lookup taught it of the folder's short
// form (IsExcludedEntry): the answers must be those of IsExcluded for every
// kind of name, in folders with long names and in one whose path, even in
// short form, is longer than the Windows path limit.
TEST_F(ExclusionListTest, EntriesOfAListedFolderAreJudgedAsTheirPaths) {
  auto make_file = [](const std::string& path) {
    port::File file;
    ASSERT_TRUE(file.Open(path, port::Access::kWrite, port::kShareAll, port::Disposition::kCreateAlways)) << path;
  };
  std::string deep = base_;
  for (int i = 0; i < 30; ++i) {
    deep += kSep + std::string("ABCDEFGH");
    ASSERT_TRUE(port::CreateFolder(deep));
  }
  const std::vector<std::string> folders = {Dir("Program Files Of Tools"), Dir("PLAIN"), deep};
  const std::vector<std::string> names = {
      "some program.exe", "PLAIN.EXE", "lower.txt", "Mixed.Txt", "\xCE\xA9mega \xC3\xBC.txt",
      "many.dots.in.name.txt", std::string(120, 'x') + ".bin", "name;with[brackets] +.txt", "Sub Folder Long",
      "SUBDIR"};
  for (const std::string& folder : folders) {
    for (const std::string& name : names) {
      const std::string path = folder + kSep + name;
      if (name.find('.') == std::string::npos) {
        ASSERT_TRUE(port::CreateFolder(path)) << path;
      } else {
        make_file(path);
      }
    }
  }
  // Entries naming single files and folders, stored in short form; the
  // rest of each folder is not excluded. The deep folder's paths are too
  // long for an entry.
  for (const std::string& folder : {folders[0], folders[1]}) {
    for (const char* name : {"some program.exe", "\xCE\xA9mega \xC3\xBC.txt", "Sub Folder Long", "lower.txt"}) {
      ASSERT_TRUE(list_.Add(folder + kSep + name)) << folder << kSep << name;
    }
  }
  for (const std::string& folder : folders) {
    SCOPED_TRACE(folder);
    port::DirectorySearch search;
    ASSERT_TRUE(search.OpenFolder(folder));
    FolderMemo learnt;
    port::DirectoryEntry entry;
    int excluded = 0;
    while (search.Next(&entry)) {
      if (entry.name == "." || entry.name == "..") continue;
      const std::string path = folder + kSep + entry.name;
      const bool expected = list_.IsExcluded(path);
      EXPECT_EQ(list_.IsExcludedEntry(path, entry.short_name.empty() ? entry.name : entry.short_name, &learnt),
                expected)
          << entry.name << " (" << entry.short_name << ")";
      excluded += expected ? 1 : 0;
    }
    EXPECT_EQ(excluded, folder == deep ? 0 : 4);
    // What was learnt is the folder's own short form: what the entries
    // after the first were judged by.
    if (port::kHasShortPaths) {
      EXPECT_TRUE(learnt.known);
      EXPECT_EQ(learnt.prefix, ShortForm(folder));
    }
  }
#ifdef _WIN32
  // The scratch folder's own removal stops at the classic path limit.
  EXPECT_TRUE(port::testing::RemoveTree(base_ + kSep + "ABCDEFGH"));
#endif
}

// The list as readers see it is always a complete one: a stable entry stays
// excluded while other threads add, remove and reload.
TEST_F(ExclusionListTest, ConcurrentReadersAlwaysSeeACompleteList) {
  const std::string stable = Dir("STABLE");
  ASSERT_TRUE(list_.Add(stable));
  std::atomic<bool> stop{false};
  std::atomic<int> misses{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 2; ++r) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        if (!list_.IsExcluded(stable + kSep + "x.exe")) misses.fetch_add(1);
        for (const char* e = list_.FindNext(); e != nullptr; e = list_.FindNext()) {
          EXPECT_NE(std::string(e), "");
        }
      }
    });
  }
  std::thread writer([&] {
    for (int i = 0; i < 20; ++i) {
      const std::string dir = Path("W" + std::to_string(i));
      list_.Add(dir);
      list_.Reload();
      list_.FindFirst();
      list_.Remove(dir);
    }
  });
  writer.join();
  stop.store(true);
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(misses.load(), 0);
  EXPECT_EQ(list_.Entries(), std::vector<std::string>{stable});
  EXPECT_TRUE(messages_.empty());
}

// Without a fixed path the list searches like every data file, and falls
// back to the executable's folder, where the first Add creates it.
class ExclusionListLocationTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef _WIN32
    saved_store_ = port::EnvironmentValue("QX_REGISTRY_FILE");
    ASSERT_TRUE(port::SetEnvironmentValue("QX_REGISTRY_FILE", folder_.Child("registry")));
#endif
    saved_present_ = port::ReadMachineString(port::kSettingsKey, kCLLocationValue, kFolderValueCapacity, false,
                                             &saved_value_);
    ASSERT_TRUE(ExecutableFolder(&exe_folder_));
  }
  void TearDown() override {
    if (saved_present_) {
      port::WriteMachineString(port::kSettingsKey, kCLLocationValue, saved_value_);
    } else {
      port::DeleteMachineValue(port::kSettingsKey, kCLLocationValue);
    }
#ifndef _WIN32
    port::SetEnvironmentValue("QX_REGISTRY_FILE", saved_store_);
#endif
    port::DeletePath(exe_folder_ + kSep + name_);
    port::DeletePath(exe_folder_ + kSep + name_ + ".lock");
  }

  ScratchFolder folder_{"exclusion-location"};
  const std::string name_ = "qx-exclusions-" + std::to_string(port::CurrentProcessId()) + ".dat";
  std::string exe_folder_;
  std::string saved_store_;
  std::string saved_value_;
  bool saved_present_ = false;
};

TEST_F(ExclusionListLocationTest, SearchesDataFoldersThenFallsBackToTheExecutableFolder) {
  port::DeleteMachineValue(port::kSettingsKey, kCLLocationValue);
  ExclusionList list(name_);
  EXPECT_EQ(list.FilePath(), exe_folder_ + kSep + name_);

  const std::string cl_folder = folder_.MakeFolder("cl");
  folder_.WriteFile(std::string("cl") + kSep + name_, "");
  ASSERT_TRUE(port::WriteMachineString(port::kSettingsKey, kCLLocationValue, cl_folder));
  EXPECT_EQ(list.FilePath(), cl_folder + kSep + name_);
  const std::string dir = ShortForm(folder_.MakeFolder("D"));
  ASSERT_TRUE(list.Add(dir));
  EXPECT_EQ(ScratchFolder::ReadFile(cl_folder + kSep + name_), dir + "\r\n");

  // A file beside the executable wins over the settings folders.
  port::DeleteMachineValue(port::kSettingsKey, kCLLocationValue);
  ExclusionList beside(name_);
  ASSERT_TRUE(beside.Add(dir));
  EXPECT_EQ(ScratchFolder::ReadFile(exe_folder_ + kSep + name_), dir + "\r\n");
  ASSERT_TRUE(port::WriteMachineString(port::kSettingsKey, kCLLocationValue, cl_folder));
  EXPECT_EQ(beside.FilePath(), exe_folder_ + kSep + name_);
}

}  // namespace
}  // namespace qx::engine
