/*
 * Tests BoundedList with a fixed-size Record whose base_name is a char array, so the array form of
 * SameText is used. The Make, Fill and FindId helpers give each id the name "p<id>.exe" and
 * payload 10 * id, so a hit can be checked by its payload. The first tests cover one-step
 * promotion on a hit, misses that leave *out and the order alone, dropping the last record on a
 * full insert, and a size that stays at capacity under threads. The last two cover
 * process_caches.h: JudgedList keys, and Forget on JudgedList and ChecksumCache driven by a pass's
 * ProcessTable and PassDetails.
 */
#include "memcheck/bounded_list.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "memcheck/process_caches.h"

namespace qx::memcheck {
namespace {

struct Record {
  uint32_t process_id = 0;
  char base_name[256] = {};
  int payload = 0;
};

Record Make(uint32_t id, const char* name, int payload = 0) {
  Record r;
  r.process_id = id;
  // Copying at most size - 1 bytes keeps the last, zero-initialised byte, so the name always ends
  // in a NUL; longer names are cut to 255 bytes.
  std::strncpy(r.base_name, name, sizeof(r.base_name) - 1);
  r.payload = payload;
  return r;
}

// The list's process ids, front first.
std::vector<uint32_t> Ids(const BoundedList<Record>& list) {
  std::vector<uint32_t> ids;
  for (const Record& r : list.Snapshot()) ids.push_back(r.process_id);
  return ids;
}

// A list holding ids 1..n with names "p<id>.exe" and payload 10 * id.
void Fill(BoundedList<Record>* list, uint32_t n) {
  for (uint32_t id = 1; id <= n; ++id) {
    list->Insert(Make(id, ("p" + std::to_string(id) + ".exe").c_str(), static_cast<int>(10 * id)));
  }
}

bool FindId(BoundedList<Record>* list, uint32_t id, Record* out) {
  return list->Find(Make(id, ("p" + std::to_string(id) + ".exe").c_str()), out);
}

TEST(BoundedListTest, HitCopiesTheWholeRecordAndMovesItUpOnePlace) {
  BoundedList<Record> list(10);
  Fill(&list, 4);
  Record out;
  ASSERT_TRUE(FindId(&list, 3, &out));
  EXPECT_EQ(out.payload, 30);
  EXPECT_STREQ(out.base_name, "p3.exe");
  // Id 3 sat at index 2 and swaps with id 2 only: a hit moves one place, not to the front.
  EXPECT_EQ(Ids(list), (std::vector<uint32_t>{1, 3, 2, 4}));
}

TEST(BoundedListTest, HitOnTheFirstRecordKeepsTheOrder) {
  BoundedList<Record> list(10);
  Fill(&list, 3);
  Record out;
  ASSERT_TRUE(FindId(&list, 1, &out));
  EXPECT_EQ(Ids(list), (std::vector<uint32_t>{1, 2, 3}));
}

TEST(BoundedListTest, TwoHitsOnPositionFiveMoveTheRecordToPositionThree) {
  BoundedList<Record> list(10);
  Fill(&list, 8);  // id 6 is at position 5 (from 0)
  Record out;
  ASSERT_TRUE(FindId(&list, 6, &out));
  ASSERT_TRUE(FindId(&list, 6, &out));
  // Fill(8) puts id 6 at index 5; the first hit swaps it to index 4, the second to index 3, giving
  // 1, 2, 3, 6, 4, 5, 7, 8.
  EXPECT_EQ(Ids(list), (std::vector<uint32_t>{1, 2, 3, 6, 4, 5, 7, 8}));
}

TEST(BoundedListTest, MissLeavesTheOutRecordAndTheOrderAlone) {
  BoundedList<Record> list(10);
  Fill(&list, 3);
  const Record untouched = Make(77, "untouched", 7);
  struct Case {
    const char* what;
    Record key;
  };
  // "P2.EXE" misses because names compare with case; "p2.exe2" misses because strncmp compares the
  // whole name, not a prefix.
  const Case kCases[] = {
      {"unknown id", Make(9, "p9.exe")},
      {"id of another name", Make(2, "p3.exe")},
      {"name in another case", Make(2, "P2.EXE")},
      {"name with a suffix", Make(2, "p2.exe2")},
      {"empty name", Make(2, "")},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Record out = untouched;
    EXPECT_FALSE(list.Find(c.key, &out));
    EXPECT_EQ(out.process_id, 77u);
    EXPECT_EQ(out.payload, 7);
    EXPECT_EQ(Ids(list), (std::vector<uint32_t>{1, 2, 3}));
  }
}

TEST(BoundedListTest, BytesAfterTheNameTerminatorAreNotPartOfTheKey) {
  BoundedList<Record> list(4);
  Record stored = Make(5, "a.exe", 1);
  // Writes "junk" past the NUL that ends "a.exe" at offset 5; strncmp stops at that NUL, so the
  // key's zero bytes there still match.
  std::memcpy(stored.base_name + 6, "junk", 4);
  list.Insert(stored);
  Record key = Make(5, "a.exe");
  // Find compares the key before it assigns *out and returns straight after, so out can be the key
  // itself.
  EXPECT_TRUE(list.Find(key, &key));  // out may be the key itself
  EXPECT_EQ(key.payload, 1);
}

TEST(BoundedListTest, InsertIntoAFullListDropsTheLastRecord) {
  BoundedList<Record> list(100);
  Fill(&list, 100);
  // The list is at its capacity of 100, so id 100, the last record, is dropped and 500 is appended
  // at the end.
  list.Insert(Make(500, "new.exe"));
  std::vector<uint32_t> expected;
  for (uint32_t id = 1; id <= 99; ++id) expected.push_back(id);
  expected.push_back(500);
  EXPECT_EQ(Ids(list), expected);
  Record out;
  EXPECT_FALSE(FindId(&list, 100, &out));
  EXPECT_EQ(list.size(), 100u);
}

// A live record climbs to the front while ended ones sink and are dropped.
TEST(BoundedListTest, RecordsHitEveryPassSurviveAFullList) {
  BoundedList<Record> list(4);
  Fill(&list, 4);
  Record out;
  // Id 4 starts at index 3 and rises one place per hit: 1,2,4,3, then 1,4,2,3, then 4,1,2,3; the
  // insert then drops id 3, now last.
  for (uint32_t pass = 0; pass < 3; ++pass) ASSERT_TRUE(FindId(&list, 4, &out));
  EXPECT_EQ(Ids(list), (std::vector<uint32_t>{4, 1, 2, 3}));
  list.Insert(Make(9, "p9.exe"));
  EXPECT_EQ(Ids(list), (std::vector<uint32_t>{4, 1, 2, 9}));
}

TEST(BoundedListTest, ConcurrentFindsAndInsertsKeepTheListWhole) {
  BoundedList<Record> list(50);
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < 4; ++t) {
    threads.emplace_back([&list, t] {
      for (uint32_t i = 0; i < 2000; ++i) {
        // Each thread uses its own 60 ids (t * 100 + 0..59), 240 in all against a capacity of 50,
        // so inserts keep dropping records; a thread inserts only after its own miss, so it never
        // adds an id twice, and the list ends full.
        const uint32_t id = t * 100 + i % 60;
        Record out;
        if (FindId(&list, id, &out)) {
          EXPECT_EQ(out.payload, static_cast<int>(10 * id));
        } else {
          list.Insert(Make(id, ("p" + std::to_string(id) + ".exe").c_str(), static_cast<int>(10 * id)));
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(list.size(), 50u);
}

TEST(ProcessCachesTest, JudgedListKeysAnEntryByIdCreationTimeAndPath) {
  JudgedList judged(8);
  ProcessEntry entry;
  entry.process_id = 42;
  entry.base_name = "clean.exe";
  entry.path = "C:\\clean.exe";
  const uint64_t created = 0x01D0000012345678ull;
  EXPECT_FALSE(judged.Contains(entry, created));
  judged.Insert(entry, created);
  EXPECT_TRUE(judged.Contains(entry, created));

  struct Case {
    const char* what;
    uint32_t id;
    uint64_t created;
    const char* base_name;
    const char* path;
    bool same;
  };
  // The first case matches: the base name is not part of the JudgedList key, but id, creation time
  // and path are.
  const Case kCases[] = {
      {"another base name, same path", 42, created, "other.exe", "C:\\clean.exe", true},
      {"the id given to a later process", 42, created + 1, "clean.exe", "C:\\clean.exe", false},
      {"creation time unknown", 42, 0, "clean.exe", "C:\\clean.exe", false},
      {"another program with the same name", 42, created, "clean.exe", "C:\\elsewhere\\clean.exe", false},
      {"path in another case", 42, created, "clean.exe", "C:\\CLEAN.EXE", false},
      // Paths longer than any fixed field: told apart by their last character.
      {"long path, last character differs", 42, created, "clean.exe", nullptr, false},
      {"another id", 43, created, "clean.exe", "C:\\clean.exe", false},
  };
  // This path is over 300 bytes; the case built from it differs only in its last character and
  // must still not match.
  const std::string long_path = "C:\\" + std::string(300, 'd') + "\\clean.exe";
  entry.path = long_path;
  judged.Insert(entry, created);
  EXPECT_TRUE(judged.Contains(entry, created));
  for (const Case& c : kCases) {
    ProcessEntry other;
    other.process_id = c.id;
    other.base_name = c.base_name;
    other.path = c.path != nullptr ? c.path : long_path.substr(0, long_path.size() - 1) + "x";
    EXPECT_EQ(judged.Contains(other, c.created), c.same) << c.what;
  }
}

// The records of processes a complete pass no longer lists leave both lists;
// an incomplete pass forgets nothing.
TEST(ProcessCachesTest, ForgetDropsOnlyTheRecordsOfEndedProcesses) {
  auto table = std::make_unique<ProcessTable>();
  auto details = std::make_unique<PassDetails>();
  JudgedList judged;
  ChecksumCache cache;
  auto entry = [](uint32_t id) {
    ProcessEntry e;
    e.process_id = id;
    e.base_name = "p" + std::to_string(id) + ".exe";
    e.path = "C:\\" + e.base_name;
    return e;
  };
  // Judged: 1 (created 100), 2 (created 200), 3 (creation unknown), 4 (created 400).
  const uint64_t created[] = {0, 100, 200, 0, 400};
  for (uint32_t id = 1; id <= 4; ++id) {
    judged.Insert(entry(id), created[id]);
    cache.Insert(entry(id));
  }
  // The pass lists 1 as it was, 2 with another creation time (its id was
  // reused), 3 with a creation time, 4 not opened; it no longer lists 5.
  table->entries[0] = entry(4);
  table->entries[1] = entry(2);
  table->entries[2] = entry(3);
  table->entries[3] = entry(1);
  details->creation_times[0] = 0;
  details->creation_times[1] = 222;
  details->creation_times[2] = 300;
  details->creation_times[3] = 100;

  details->complete = false;
  // An incomplete pass removes nothing from either list.
  EXPECT_EQ(judged.Forget(PassProcesses(*table, *details, 1)), 0u);
  EXPECT_EQ(cache.Forget(PassProcesses(*table, *details, 1)), 0u);

  details->complete = true;
  // Only id 2 goes: its creation time changed. Id 3, judged with an unknown time, and id 4,
  // unopened in this pass, both stay.
  EXPECT_EQ(judged.Forget(PassProcesses(*table, *details, 4)), 1u);
  std::vector<uint32_t> left;
  for (const JudgedRecord& r : judged.Snapshot()) left.push_back(r.process_id);
  EXPECT_EQ(left, (std::vector<uint32_t>{1, 3, 4}));
  EXPECT_EQ(cache.Forget(PassProcesses(*table, *details, 4)), 0u);  // the cache keys by id only

  // The same pass with only its first two entries: 1 and 3 have ended.
  EXPECT_EQ(judged.Forget(PassProcesses(*table, *details, 2)), 2u);
  EXPECT_EQ(cache.Forget(PassProcesses(*table, *details, 2)), 2u);
  EXPECT_EQ(judged.size(), 1u);
  EXPECT_EQ(cache.size(), 2u);
}

}  // namespace
}  // namespace qx::memcheck
