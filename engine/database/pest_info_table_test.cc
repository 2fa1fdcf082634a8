/*
 * Tests PestInfoTable against a QXINFO.DAT fixture that the fixture class writes into a scratch
 * folder before each test: three records under a header count of five, with pest_id 10 held twice.
 * The locator counts its calls, so a test can tell whether a load ran the folder search. Lookup
 * goes through VisitById and copies the visited entry out. The tests cover the loaded flag and
 * load count through Load and Unload, a failed load, id lookups that load and unload around
 * themselves, id lookups on a held table, and index lookups with their bounds.
 */
#include "engine/database/pest_info_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/port/scratch_folder.h"
#include "engine/database/test_dat_files.h"

namespace qx::engine {
namespace {

// Extra and description carry the id, so a test can tell which record a visit copied.
PestInfoRecord Info(int32_t pest_id, const std::string& category, const std::string& author) {
  PestInfoRecord record;
  record.pest_id = pest_id;
  record.extra = "extra " + std::to_string(pest_id);
  record.category = category;
  record.description = "about " + std::to_string(pest_id);
  record.author = author;
  record.release_date = "2002-09-17";
  return record;
}

class PestInfoTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = folder_.Child("QXINFO.DAT");
    // Header count 5 with three records: entries 3 and 4 are empty.
    testing::WriteBytes(path_, testing::PestInfoFile({Info(10, "Adware", "Ann"), Info(20, "Keylogger", ""),
                                                      Info(10, "Duplicate", "Dan")},
                                                     5));
    // Always returns the same path; locates_ counts how often the table asked for it.
    locate_ = [this] {
      ++locates_;
      return path_;
    };
  }

  // The entry with pest_id as the table reports it, through VisitById.
  int32_t Lookup(int32_t pest_id, PestInfoEntry* out) {
    // The entry is copied inside the visitor: when VisitById loaded the table itself, its unload
    // at the end of the call may release the entries the reference points into.
    return table_.VisitById(pest_id, locate_, [out](const PestInfoEntry& e) { *out = e; });
  }

  port::ScratchFolder folder_{"pestinfo"};
  std::string path_;
  int locates_ = 0;
  PestInfoTable::Locator locate_;
  PestInfoTable table_;
};

TEST_F(PestInfoTableTest, LoadsCountAndUnloadsWithTheFlag) {
  EXPECT_EQ(table_.Load(locate_), 0);
  EXPECT_TRUE(table_.loaded());
  EXPECT_EQ(table_.load_count(), 1);
  EXPECT_EQ(table_.entry_count(), 5);
  EXPECT_EQ(locates_, 1);

  EXPECT_EQ(table_.Load(locate_), 0);  // flag set: counted, no search
  EXPECT_EQ(table_.load_count(), 2);
  EXPECT_EQ(locates_, 1);

  EXPECT_EQ(table_.Unload(), 0);  // flag cleared, entries stay
  EXPECT_FALSE(table_.loaded());
  EXPECT_EQ(table_.load_count(), 1);
  EXPECT_EQ(table_.entry_count(), 5);

  // Flag clear, entries present: the search runs again but nothing is read.
  std::remove(path_.c_str());
  // The flag is clear, so LoadLocked calls the locator (locates_ becomes 2), but ReadEntries
  // returns 0 at once because entries are present, so the removed file is never opened; the count
  // is set to 1, not raised to 2.
  EXPECT_EQ(table_.Load(locate_), 0);
  EXPECT_EQ(locates_, 2);
  EXPECT_TRUE(table_.loaded());
  EXPECT_EQ(table_.load_count(), 1);

  EXPECT_EQ(table_.Unload(), 0);  // count reaches 0: entries released
  EXPECT_FALSE(table_.loaded());
  EXPECT_EQ(table_.entry_count(), 0);
  EXPECT_EQ(table_.Unload(), 0);  // flag clear: nothing happens
  // Unload with a clear flag returns before touching the count, so it stays 0 rather than going
  // negative.
  EXPECT_EQ(table_.load_count(), 0);
}

TEST_F(PestInfoTableTest, FailedLoadSetsTheCountButNotTheFlag) {
  std::remove(path_.c_str());
  // The read fails with code 2; LoadLocked still sets the count to 1 but leaves the flag clear.
  EXPECT_EQ(table_.Load(locate_), 2);
  EXPECT_FALSE(table_.loaded());
  EXPECT_EQ(table_.load_count(), 1);
  PestInfoEntry entry;
  // With the flag clear, VisitById loads again, gets the same failure and returns its code without
  // running the visitor.
  EXPECT_EQ(Lookup(10, &entry), 2);
}

TEST_F(PestInfoTableTest, LookupByIdLoadsAndUnloadsAroundItself) {
  struct Case {
    int32_t pest_id;
    int32_t code;
    std::string category;  // of the entry found
    std::string author;
  } const cases[] = {
      {10, 0, "Adware", "Ann"},  // the earlier of two records with this id
      {20, 0, "Keylogger", ""},  // no author: an empty text
      {0, 0, "", ""},            // the empty entries past the records
      {99, 10, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pest_id);
    PestInfoEntry entry;
    // The sentinel -1 shows whether the visitor ran: for code 10 it must survive the call.
    entry.pest_id = -1;
    EXPECT_EQ(Lookup(c.pest_id, &entry), c.code);
    if (c.code == 0) {
      EXPECT_EQ(entry.pest_id, c.pest_id);
      EXPECT_EQ(entry.category, c.category);
      EXPECT_EQ(entry.author, c.author);
    } else {
      EXPECT_EQ(entry.pest_id, -1);
    }
    // VisitById loaded the table itself, so its unload takes the count from 1 to 0 and releases
    // the entries every round.
    EXPECT_FALSE(table_.loaded());
    EXPECT_EQ(table_.entry_count(), 0);
  }
  EXPECT_EQ(locates_, 4);  // every lookup read the file afresh
}

TEST_F(PestInfoTableTest, LookupByIdKeepsALoadedTable) {
  ASSERT_EQ(table_.Load(locate_), 0);
  PestInfoEntry entry;
  EXPECT_EQ(Lookup(20, &entry), 0);
  EXPECT_EQ(entry.description, "about 20");
  EXPECT_EQ(entry.extra, "extra 20");
  EXPECT_EQ(entry.release_date, "2002-09-17");
  // The table was already loaded, so VisitById neither searched nor unloaded; flag and count stay
  // as Load left them.
  EXPECT_TRUE(table_.loaded());
  EXPECT_EQ(table_.load_count(), 1);
  EXPECT_EQ(locates_, 1);
}

TEST_F(PestInfoTableTest, ByIndexNeverLoadsAndChecksBounds) {
  PestInfoEntry entry;
  auto visit = [&entry](const PestInfoEntry& e) { entry = e; };
  EXPECT_FALSE(table_.VisitByIndex(0, visit));  // nothing loaded
  EXPECT_EQ(locates_, 0);
  ASSERT_EQ(table_.Load(locate_), 0);
  // Indexes 3 and 4 lie past the three records but below the header count 5, so EntryAt gives the
  // shared empty entry; 5 equals the count and -1 is negative, and both are refused before the
  // visitor runs.
  struct Case {
    int32_t index;
    bool found;
    int32_t pest_id;
    std::string category;
  } const cases[] = {{0, true, 10, "Adware"}, {2, true, 10, "Duplicate"}, {3, true, 0, ""},
                     {4, true, 0, ""},        {5, false, 0, ""},            {-1, false, 0, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    // A fresh entry each round, so no values from an earlier visit can satisfy the checks.
    entry = PestInfoEntry();
    entry.pest_id = -1;
    EXPECT_EQ(table_.VisitByIndex(c.index, visit), c.found);
    if (!c.found) continue;
    EXPECT_EQ(entry.pest_id, c.pest_id);
    EXPECT_EQ(entry.category, c.category);
    // The empty entries must carry no text in any field, not just an empty category.
    if (c.pest_id == 0) {
      EXPECT_TRUE(entry.extra.empty() && entry.author.empty() && entry.release_date.empty());
    }
  }
}

}  // namespace
}  // namespace qx::engine
