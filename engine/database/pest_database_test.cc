/*
 * Tests PestDatabase by writing signature files into a scratch folder with the test helpers and
 * loading them. The tests cover every lookup, index sizing, the header count, load, discard and
 * reload rules, and idle eviction. Most tests build their own database per case, so each starts
 * with empty indexes and a fresh eviction thread. The last test checks that quickly dropped
 * databases leave the process still able to start threads.
 */
#include "engine/database/pest_database.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "common/port/scratch_folder.h"
#include "engine/database/test_dat_files.h"

namespace qx::engine {
namespace {

using testing::Signature;

class PestDatabaseTest : public ::testing::Test {
 protected:
  // Writes the records as a signature file under name and returns its path.
  std::string Write(const std::string& name, const std::vector<SignatureRecord>& records, int32_t count = -1) {
    // Every test shares one scratch folder, so rewriting a name replaces the earlier file at that
    // path.
    const std::string path = folder_.Child(name);
    testing::WriteBytes(path, testing::SignatureFile(records, count));
    return path;
  }

  port::ScratchFolder folder_{"pestdb"};
};

// Polls until the condition holds; false after the time limit.
template <typename Condition>
bool Eventually(Condition condition, int limit_ms = 5000) {
  // Checks every 5 ms and once more after the limit, so a condition met just at the end still
  // counts.
  for (int waited = 0; waited < limit_ms; waited += 5) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return condition();
}

TEST_F(PestDatabaseTest, NothingIsFoundBeforeAnyLoad) {
  PestDatabase db;
  PEST_MATCH match{};
  EXPECT_EQ(db.record_count(), 0);
  // The primary index has never been published, so the probe fails before any record access.
  EXPECT_FALSE(db.FindByPvt(0x1234, &match));
  EXPECT_FALSE(db.FindByImageCrc(0x1234, &match));
  // FindByName has no index to probe, so it reaches Access; the test expects that path to find
  // nothing with no remembered path yet.
  EXPECT_FALSE(db.FindByName("Alpha", &match));
  EXPECT_FALSE(db.MatchChecksums(0x1234, 0x5678, &match));
  EXPECT_FALSE(db.HasFileSize(100));
  EXPECT_EQ(db.largest_file_size(), 0u);
}

// One database of awkward records, looked up in every way.
class LookupTest : public PestDatabaseTest {
 protected:
  void SetUp() override {
    SignatureRecord opaque = Signature(7, 0x7777, "Opaque", 700);
    opaque.opaque.assign(37, 0x55);  // the name starts after these bytes
    // Each record exercises one rule: a duplicate pvt, a complemented pvt, names of length 0, 256
    // and 255, a name behind opaque bytes, and a complemented image checksum.
    const std::vector<SignatureRecord> records = {
        Signature(1, 0x1111, "Alpha", 100, 0xAAAA),
        Signature(2, 0x1111, "Beta", 200),  // same pvt: never found by it
        Signature(3, ~0x3333u, "Gamma", 300),  // pvt stored complemented
        Signature(4, 0x4444, "", 400),
        Signature(5, 0x5555, std::string(256, 'x'), 500),
        Signature(6, 0x6666, std::string(255, 'y'), 600),
        opaque,
        Signature(8, 0x8888, "Imaged", 800, ~0x9999u),  // imageCrc stored complemented
    };
    ASSERT_EQ(db_.Load(Write("QXFILE.DAT", records)), 0);
  }

  PestDatabase db_;
};

TEST_F(LookupTest, Efpi2Rules) {
  struct Case {
    const char* name;
    uint32_t file_crc;
    uint32_t image_crc;
    int32_t pest_id;  // 0: no match
    std::string record_name;
  };
  // "unknown file checksum decides alone": 0x12345 is usable, neither it nor ~0x12345 is a stored
  // pvt, and 0xAAAA would have matched but is never tried.
  const Case cases[] = {
      {"pvt of the first record", 0x1111, 0, 1, "Alpha"},
      {"duplicate pvt gives the earlier record", 0x1111, 0xAAAA, 1, "Alpha"},
      {"complement of a stored pvt", ~0x1111u, 0, 1, "Alpha"},
      {"pvt stored complemented", 0x3333, 0, 3, "Gamma"},
      {"empty name", 0x4444, 0, 4, "Unknown"},
      {"256-character name", 0x5555, 0, 5, "Unknown"},
      {"255-character name", 0x6666, 0, 6, std::string(255, 'y')},
      {"name after opaque bytes", 0x7777, 0, 7, "Opaque"},
      {"no file checksum: image checksum", 0xFFFFFFFF, 0xAAAA, 1, "Alpha"},
      {"file checksum 0: image checksum", 0, 0xAAAA, 1, "Alpha"},
      {"image checksum stored complemented", 0, 0x9999, 8, "Imaged"},
      {"unknown file checksum decides alone", 0x12345, 0xAAAA, 0, ""},
      {"neither checksum usable", 0xFFFFFFFF, 0xFFFFFFFF, 0, ""},
      {"nothing given", 0, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PEST_MATCH match{};
    // The sentinel shows that a failed lookup leaves match untouched, since CopyMatch runs only on
    // a find.
    match.pestId = -99;
    const bool found = db_.MatchChecksums(c.file_crc, c.image_crc, &match);
    EXPECT_EQ(found, c.pest_id != 0);
    if (!found) {
      EXPECT_EQ(match.pestId, -99);  // written only on a match
      continue;
    }
    EXPECT_EQ(match.pestId, c.pest_id);
    EXPECT_EQ(std::string(match.name), c.record_name);
    // The records were built with fileSize equal to pestId times 100, which lets one expectation
    // cover every case.
    EXPECT_EQ(match.fileSize, static_cast<uint32_t>(c.pest_id * 100));
  }
}

TEST_F(LookupTest, MatchCarriesTheRecordsFields) {
  PEST_MATCH match{};
  ASSERT_TRUE(db_.MatchChecksums(0, 0x9999, &match));
  EXPECT_EQ(match.pestId, 8);
  EXPECT_EQ(match.pvt, 0x8888u);
  EXPECT_EQ(match.imageCrc, ~0x9999u);
  EXPECT_EQ(match.fileSize, 800u);
}

TEST_F(LookupTest, ByPvtTakesTheValueAsGiven) {
  struct Case {
    uint32_t pvt;
    int32_t pest_id;
  } const cases[] = {{0x1111, 1}, {~0x1111u, 0}, {0x3333, 0}, {~0x3333u, 3}, {0, 0}, {0xFFFFFFFF, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pvt);
    PEST_MATCH match{};
    EXPECT_EQ(db_.FindByPvt(c.pvt, &match), c.pest_id != 0);
    if (c.pest_id != 0) {
      EXPECT_EQ(match.pestId, c.pest_id);
    }
  }
}

TEST_F(LookupTest, ByNameIgnoresAsciiCase) {
  struct Case {
    const char* name;
    int32_t pest_id;
  } const cases[] = {{"ALPHA", 1}, {"beta", 2}, {"gAmMa", 3}, {"Alph", 0}, {"Alphas", 0}, {"", 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PEST_MATCH match{};
    EXPECT_EQ(db_.FindByName(c.name, &match), c.pest_id != 0);
    if (c.pest_id != 0) {
      EXPECT_EQ(match.pestId, c.pest_id);
    }
  }
  PEST_MATCH match{};
  EXPECT_FALSE(db_.FindByName(nullptr, &match));
}

TEST_F(LookupTest, SizeCheckAndLargestSize) {
  EXPECT_TRUE(db_.HasFileSize(100));
  EXPECT_TRUE(db_.HasFileSize(800));
  EXPECT_FALSE(db_.HasFileSize(101));
  EXPECT_FALSE(db_.HasFileSize(0));
  // 800 is the largest size among the eight records, so it comes from the last record read.
  EXPECT_EQ(db_.largest_file_size(), 800u);
}

TEST_F(PestDatabaseTest, HeaderCountLimitsTheRecordsFound) {
  const std::vector<SignatureRecord> records = {Signature(1, 0x11, "One", 1), Signature(2, 0x22, "Two", 2),
                                                Signature(3, 0x33, "Three", 3)};
  struct Case {
    int32_t count;
    bool third_found;
  } const cases[] = {{2, false}, {3, true}, {10, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    PestDatabase db;
    ASSERT_EQ(db.Load(Write("QXFILE.DAT", records, c.count)), 0);
    PEST_MATCH match{};
    EXPECT_EQ(db.record_count(), c.count);
    EXPECT_TRUE(db.FindByPvt(0x22, &match));
    EXPECT_EQ(db.FindByPvt(0x33, &match), c.third_found);
    EXPECT_EQ(db.FindByName("Three", &match), c.third_found);
    EXPECT_EQ(db.HasFileSize(3), c.third_found);
    EXPECT_EQ(db.largest_file_size(), c.third_found ? 3u : 2u);
  }
}

TEST_F(PestDatabaseTest, ZeroCountFindsNothing) {
  PestDatabase db;
  ASSERT_EQ(db.Load(Write("QXFILE.DAT", {Signature(1, 0x11, "One", 1)}, 0)), 0);
  PEST_MATCH match{};
  // The count check in MatchChecksums fails first. FindByName skips the walk in Access, and
  // HasFileSize returns at its own count check.
  EXPECT_FALSE(db.MatchChecksums(0x11, 0, &match));
  EXPECT_FALSE(db.FindByName("One", &match));
  EXPECT_FALSE(db.HasFileSize(1));
}

TEST_F(PestDatabaseTest, IndexSlotCountsFollowTheCount) {
  std::vector<SignatureRecord> records;
  for (uint32_t i = 1; i <= 4; ++i) records.push_back(Signature(static_cast<int32_t>(i), i, "P", i));
  struct Case {
    int32_t count;
    uint32_t primary, image, size;
  } const cases[] = {{3, 7, 3, 7}, {4, 9, 5, 9}, {0, 1, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    PestDatabase db;
    ASSERT_EQ(db.Load(Write("QXFILE.DAT", records, c.count)), 0);
    const PestDatabase::IndexSizes sizes = db.index_sizes();
    EXPECT_EQ(sizes.primary, c.primary);
    EXPECT_EQ(sizes.image, c.image);
    EXPECT_EQ(sizes.size, c.size);
  }
}

TEST_F(PestDatabaseTest, ProbeOfAFullImageIndexEnds) {
  // Three records, all with image checksums: the image index has three slots
  // and all are taken. 0x10 and 0x13 have home slot 1 (mod 3) like 0x1.
  PestDatabase db;
  ASSERT_EQ(db.Load(Write("QXFILE.DAT", {Signature(1, 0x11, "A", 1, 0x1), Signature(2, 0x22, "B", 2, 0x2),
                                         Signature(3, 0x33, "C", 3, 0x3)})),
            0);
  ASSERT_EQ(db.index_sizes().image, 3u);
  PEST_MATCH match{};
  // Probing a key that is absent from a full table must stop and miss. The second case reaches the
  // image index because file checksum 0 is unusable, and then tries ~0x13 too.
  EXPECT_FALSE(db.FindByImageCrc(0x10, &match));
  EXPECT_FALSE(db.MatchChecksums(0, 0x13, &match));
  EXPECT_TRUE(db.FindByImageCrc(0x3, &match));
  EXPECT_EQ(match.pestId, 3);
}

TEST_F(PestDatabaseTest, LargestFileSizeComparesSigned) {
  PestDatabase db;
  ASSERT_EQ(db.Load(Write("QXFILE.DAT", {Signature(1, 0x11, "A", 100), Signature(2, 0x22, "B", 0x80000000u),
                                         Signature(3, 0x33, "C", 50)})),
            0);
  // 0x80000000 is negative as a signed value, so 100 stays the largest.
  EXPECT_EQ(db.largest_file_size(), 100u);
}

TEST_F(PestDatabaseTest, SwitchedOffSizeIndexKeepsItsSlots) {
  const std::string first = Write("first.dat", {Signature(1, 0x11, "A", 100)});
  const std::string second =
      Write("second.dat", {Signature(1, 0x11, "A", 200), Signature(2, 0x22, "B", 300), Signature(3, 0x33, "C", 400)});
  PestDatabase db;
  // The first load builds a 3-slot size index (2*1+1) holding only 100.
  ASSERT_EQ(db.Load(first), 0);
  db.SetSizeIndexOff(true);
  ASSERT_EQ(db.Load(second), 0);  // not used since loading: reads the file
  EXPECT_EQ(db.index_sizes().size, 3u);
  EXPECT_EQ(db.index_sizes().primary, 7u);
  EXPECT_TRUE(db.HasFileSize(100));
  EXPECT_FALSE(db.HasFileSize(200));
  EXPECT_EQ(db.largest_file_size(), 400u);  // still taken from every record

  // Discard empties the records, so the load reads the file and rebuilds the size index from the
  // second file.
  db.SetSizeIndexOff(false);
  db.Discard();
  ASSERT_EQ(db.Load(second), 0);
  EXPECT_FALSE(db.HasFileSize(100));
  EXPECT_TRUE(db.HasFileSize(200));
}

TEST_F(PestDatabaseTest, LoadReturnsAtOnceOnlyWhenRecordsWereUsed) {
  const std::string good = Write("QXFILE.DAT", {Signature(1, 0x11, "A", 1)});
  const std::string missing = folder_.Child("missing.dat");
  PestDatabase db;
  ASSERT_EQ(db.Load(good), 0);
  // Loaded, not used yet: the load reads the file, and a failure before the
  // block leaves the records resident.
  EXPECT_EQ(db.Load(missing), 2);
  EXPECT_TRUE(db.records_resident());
  PEST_MATCH match{};
  // The lookup notes a use, which turns the next Load into an immediate success.
  ASSERT_TRUE(db.FindByPvt(0x11, &match));  // reloads from the remembered path
  // Used since loading: no file is read.
  EXPECT_EQ(db.Load(missing), 0);
  db.Discard();
  EXPECT_FALSE(db.records_resident());
  // A failed load never changes the remembered path, which is set only by a successful rebuild.
  EXPECT_EQ(db.Load(missing), 2);
  EXPECT_TRUE(db.FindByPvt(0x11, &match));  // the remembered path is still the good one
}

TEST_F(PestDatabaseTest, FailedDecodeLeavesNoRecordsButKeepsIndexes) {
  const std::string good = Write("QXFILE.DAT", {Signature(1, 0x11, "A", 1)});
  // The test expects this block to fail in decoding (code 3).
  std::vector<uint8_t> block = {'Z', 'Q', 64, 0, 0, 0, 0, 0, 0, 0};
  block.insert(block.end(), 8, 0xEE);
  const std::string bad = folder_.Child("bad.dat");
  testing::WriteBytes(bad, pest_file::BuildImage(block, 1, pest_file::kKindSignatures));

  PestDatabase db;
  ASSERT_EQ(db.Load(good), 0);
  // The decode failure discards the records, but the count and indexes from the good load remain,
  // and the lookup reloads from the good path.
  EXPECT_EQ(db.Load(bad), 3);
  EXPECT_FALSE(db.records_resident());
  EXPECT_EQ(db.record_count(), 1);
  PEST_MATCH match{};
  EXPECT_TRUE(db.FindByPvt(0x11, &match));
}

TEST_F(PestDatabaseTest, FailingReloadFindsNothingUntilTheFileIsBack) {
  const std::string path = Write("QXFILE.DAT", {Signature(1, 0x11, "A", 1)});
  const std::vector<uint8_t> bytes = testing::SignatureFile({Signature(1, 0x11, "A", 1)});
  PestDatabase db;
  ASSERT_EQ(db.Load(path), 0);
  db.Discard();
  std::remove(path.c_str());
  PEST_MATCH match{};
  // The probe still succeeds on the kept index, but the reload inside Access fails to open the
  // file.
  EXPECT_FALSE(db.FindByPvt(0x11, &match));
  EXPECT_FALSE(db.FindByName("A", &match));
  testing::WriteBytes(path, bytes);
  EXPECT_TRUE(db.FindByPvt(0x11, &match));
}

TEST_F(PestDatabaseTest, ReloadOfAChangedFileChecksTheStaleHint) {
  // The probe runs on the index of the first file; the reload inside the
  // record access brings the second, where that offset holds another record.
  const std::string path = Write("QXFILE.DAT", {Signature(1, 0xA, "First"), Signature(2, 0xB, "One")});
  PestDatabase db;
  ASSERT_EQ(db.Load(path), 0);
  PEST_MATCH match{};
  ASSERT_TRUE(db.FindByPvt(0xB, &match));
  EXPECT_STREQ(match.name, "One");
  // The longer first name shifts the records, so the old hint no longer parses to pvt 0xB and the
  // walk finds record 3.
  Write("QXFILE.DAT", {Signature(3, 0xB, "A much longer first name"), Signature(4, 0xC, "Other")});
  db.Discard();
  ASSERT_TRUE(db.FindByPvt(0xB, &match));
  EXPECT_EQ(match.pestId, 3);
  EXPECT_STREQ(match.name, "A much longer first name");
}

TEST_F(PestDatabaseTest, IdleRecordsAreEvictedAndReloadedOnDemand) {
  const std::string path = Write("QXFILE.DAT", {Signature(1, 0x11, "A", 1), Signature(2, 0x22, "B", 2, 0xBEEF)});
  // Ticks every 10 ms and discards after more than 60 ms without a use.
  PestDatabase db(PestDatabase::EvictionTiming{10, 60});
  ASSERT_EQ(db.Load(path), 0);
  // Loaded but never used: eviction leaves them (last use is 0).
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(db.records_resident());

  PEST_MATCH before{};
  // This lookup records the first use, which lets eviction begin.
  ASSERT_TRUE(db.MatchChecksums(0, 0xBEEF, &before));
  ASSERT_TRUE(Eventually([&] { return !db.records_resident(); }));
  PEST_MATCH after{};
  ASSERT_TRUE(db.MatchChecksums(0, 0xBEEF, &after));
  EXPECT_EQ(after.pestId, before.pestId);
  EXPECT_STREQ(after.name, before.name);
}

// Databases made and dropped at once stop their eviction threads before
// those have started. An ordinary stop must let such a thread start and
// return: ending it inside the system's thread start-up can leave the
// process unable to start or end any thread again.
TEST(PestDatabaseLifetimeTest, QuickDropsLeaveThreadsWorking) {
  // Dropped after delays from none to 2 ms, so that some stops meet their
  // thread inside its start-up.
  for (int i = 0; i < 400; ++i) {
    // Every iteration destroys the database at the end of the loop body, stopping its thread with
    // kWait.
    PestDatabase db(PestDatabase::EvictionTiming{1, 1});
    // The delay steps through 0 to 2000 microseconds in 100-microsecond steps as i cycles modulo
    // 21.
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds((i % 21) * 100);
    while (std::chrono::steady_clock::now() < until) {
    }
  }
  // A hang here would mean the process can no longer start threads.
  auto started = std::async(std::launch::async, [] { return 42; });
  ASSERT_EQ(started.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(started.get(), 42);
}

}  // namespace
}  // namespace qx::engine
