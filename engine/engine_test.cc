/*
 * Tests the Engine class directly, without the host library. Each test gets its own scratch tree.
 * The fixture builds engines whose QXLocation, QXCLLocation and executable folder come from option
 * callbacks that point into that tree, and it sends the exclusion list file there too. Records
 * come from the fake host, and TearDown checks that each host block a test allocated was freed.
 * The cases trace Initialize's folder search and codes, its side effects, scan modes and the size
 * index, Deinitialize, GetDatFolder, lookups, pest-information loading, allocation failure and
 * VerifyDat.
 */
#include "engine/engine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/port/scratch_folder.h"
#include "engine/database/test_dat_files.h"
#include "engine/host_records.h"
#include "engine/testing/fake_host.h"

namespace qx::engine {
namespace {

using testing::Signature;

const std::string kSep(1, port::kPathSeparator);

// An engine whose settings folders and executable folder are folders of a
// scratch tree: loc (QXLocation), cl (QXCLLocation), exe.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    loc_ = folder_.MakeFolder("loc");
    cl_ = folder_.MakeFolder("cl");
    exe_ = folder_.MakeFolder("exe");
    other_ = folder_.MakeFolder("other");
  }
  // Each record or text a test received must have gone back to the fake host.
  void TearDown() override { EXPECT_EQ(testing::LiveHostBlocks(), 0); }

  // QXLocation is given with its separator, QXCLLocation and the executable folder without one;
  // the expected folders show that the engine adds it. location_readable makes the QXLocation read
  // fail.
  std::unique_ptr<Engine> MakeEngine(bool location_readable = true) {
    Engine::Options options;
    options.folders.location = [this, location_readable](std::string* out) {
      *out = loc_ + kSep;
      return location_readable;
    };
    options.folders.cl_location = [this](std::string* out) {
      *out = cl_;
      return true;
    };
    options.folders.executable_folder = [this](std::string* out) {
      *out = exe_;
      return true;
    };
    auto engine = std::make_unique<Engine>(options);
    // Keeps the exclusion list inside the scratch tree.
    engine->exclusions().SetFilePath(folder_.Child("excluded.dat"));
    return engine;
  }

  // A signature file in folder.
  void PutSignatures(const std::string& folder, const std::vector<SignatureRecord>& records = DefaultRecords()) {
    testing::WriteBytes(folder + kSep + "QXFILE.DAT", testing::SignatureFile(records));
  }
  void PutPestInfo(const std::string& folder) {
    PestInfoRecord alpha;
    alpha.pest_id = 1;
    alpha.category = "Adware";
    alpha.author = "Ann";
    alpha.description = "Shows ads";
    alpha.release_date = "2003";
    testing::WriteBytes(folder + kSep + "QXINFO.DAT", testing::PestInfoFile({alpha}));
  }
  // The second value serves both as Alpha's and Beta's PVT and as the file CRC that Efpi2 matches;
  // only Alpha carries a fifth value.
  static std::vector<SignatureRecord> DefaultRecords() {
    return {Signature(1, 0x1111, "Alpha", 1000, 0xAAAA), Signature(2, 0x2222, "Beta", 2000)};
  }

  port::ScratchFolder folder_{"engine"};
  std::string loc_, cl_, exe_, other_;
};

TEST_F(EngineTest, InitializationSearchesTheFoldersInOrder) {
  struct Case {
    const char* name;
    std::string dat_folder;  // set before initialising ("" = none)
    std::vector<std::string> holders;
    int32_t code;
    std::string final_folder;
  };
  // Search order: a set DAT folder replaces QXLocation, then come QXCLLocation and the executable
  // folder. If no file is found, the code is 2 and the folder is left at the executable folder, as
  // in the last case, where the file sits only in loc.
  const Case cases[] = {
      {"nowhere", "", {}, 2, exe_ + kSep},
      {"QXLocation first", "", {loc_, cl_, exe_}, 0, loc_ + kSep},
      {"then QXCLLocation", "", {cl_, exe_}, 0, cl_ + kSep},
      {"then the executable folder", "", {exe_}, 0, exe_ + kSep},
      {"DAT folder first, separator added", other_, {other_, loc_}, 0, other_ + kSep},
      {"a DAT folder replaces QXLocation", other_, {loc_}, 2, exe_ + kSep},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts with no signature file anywhere and with a fresh engine.
    for (const std::string& folder : {loc_, cl_, exe_, other_}) std::remove((folder + kSep + "QXFILE.DAT").c_str());
    for (const std::string& folder : c.holders) PutSignatures(folder);
    auto engine = MakeEngine();
    if (!c.dat_folder.empty()) engine->SetDatFolder(c.dat_folder.c_str());
    EXPECT_EQ(engine->Initialize(), c.code);
    EXPECT_EQ(engine->dat_folder(), c.final_folder);
    // Only a successful initialisation is counted.
    EXPECT_EQ(engine->initialization_count(), c.code == 0 ? 1 : 0);
  }
}

// A failed QXLocation read does not stop the search; the executable folder's file is still found.
TEST_F(EngineTest, UnreadableQxLocationStartsFromAnEmptyFolder) {
  PutSignatures(exe_);
  auto engine = MakeEngine(/*location_readable=*/false);
  EXPECT_EQ(engine->Initialize(), 0);
  EXPECT_EQ(engine->dat_folder(), exe_ + kSep);
}

TEST_F(EngineTest, InitializationSideEffects) {
  // Two records, so the largest file size must come out as 5000.
  PutSignatures(loc_, {Signature(1, 0x1111, "Alpha", 1000), Signature(2, 0x2222, "Beta", 5000)});
  auto engine = MakeEngine();
  engine->exclusions().Add(folder_.Child("tools"));
  engine->SetScanMode(3);
  ASSERT_EQ(engine->SetFileMasks("*.EXE"), 1);
  ASSERT_EQ(engine->Initialize(), 0);
  // A successful Initialize brings back the default list of eight masks, sets scan mode 0, records
  // the largest size and keeps the exclusion added before it.
  EXPECT_EQ(engine->masks().Current()->masks().size(), 8u);  // the default list again
  EXPECT_EQ(engine->scan_mode(), 0);
  EXPECT_EQ(engine->largest_file_size(), 5000u);
  EXPECT_EQ(engine->initialization_count(), 1);
  EXPECT_TRUE(engine->exclusions().IsExcluded(folder_.Child("tools") + kSep + "a.exe"));
  // A repeated initialisation repeats everything and counts again.
  ASSERT_EQ(engine->Initialize(), 0);
  EXPECT_EQ(engine->initialization_count(), 2);
}

TEST_F(EngineTest, FailedInitializationKeepsModeAndResetsMasks) {
  auto engine = MakeEngine();
  engine->SetScanMode(3);
  engine->SetFileMasks("*.EXE");
  // A failed Initialize still resets the masks but keeps scan mode 3.
  EXPECT_EQ(engine->Initialize(), 2);
  EXPECT_EQ(engine->scan_mode(), 3);
  EXPECT_EQ(engine->masks().Current()->masks().size(), 8u);
  // InitializeMC sets mode 1 even when the search fails.
  EXPECT_EQ(engine->InitializeMC(), 2);
  EXPECT_EQ(engine->scan_mode(), 1);
  // 9 means the engine was never successfully initialised.
  EXPECT_EQ(engine->Deinitialize(), 9);
}

TEST_F(EngineTest, MemoryCheckInitializationEndsInModeZeroWithTheSizeIndex) {
  PutSignatures(loc_);
  auto engine = MakeEngine();
  // The memory-check form loads without the size index and ends in mode 0, which discards the
  // loaded records.
  ASSERT_EQ(engine->InitializeMC(), 0);
  EXPECT_EQ(engine->scan_mode(), 0);
  EXPECT_FALSE(engine->database().records_resident());  // discarded by the switch to mode 0
  EXPECT_FALSE(engine->database().HasFileSize(1000));  // loaded without the size index
  PEST_MATCH match{};
  // The lookup reloads the file, and this time builds the size index.
  ASSERT_EQ(engine->Efpi2(0x1111, 0, 0, 0, &match), 1);  // the reload builds it
  EXPECT_TRUE(engine->database().HasFileSize(1000));
}

TEST_F(EngineTest, ScanModeSwitchesTheSizeIndex) {
  PutSignatures(loc_);
  auto engine = MakeEngine();
  ASSERT_EQ(engine->Initialize(), 0);
  PEST_MATCH match{};
  struct Case {
    int32_t mode;
    bool size_index_rebuilt;
  } const cases[] = {{7, true}, {1, false}, {0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // A signature file with another size, so a rebuild shows.
    const uint32_t size = 100u + static_cast<uint32_t>(c.mode);
    PutSignatures(loc_, {Signature(1, 0x1111, "Alpha", size)});
    EXPECT_EQ(engine->SetScanMode(c.mode), 1);
    EXPECT_EQ(engine->scan_mode(), c.mode);
    EXPECT_FALSE(engine->database().records_resident());
    ASSERT_EQ(engine->Efpi2(0x1111, 0, 0, 0, &match), 1);
    EXPECT_EQ(engine->database().HasFileSize(size), c.size_index_rebuilt);
  }
}

TEST_F(EngineTest, DeinitializeAnswersNineUntilInitializedThenZero) {
  PutSignatures(loc_);
  PutPestInfo(loc_);
  auto engine = MakeEngine();
  EXPECT_EQ(engine->Deinitialize(), 9);
  ASSERT_EQ(engine->Initialize(), 0);
  ASSERT_EQ(engine->LoadPestInfo(), 0);
  ASSERT_EQ(engine->LoadPestInfo(), 0);
  // After two loads, Deinitialize unloads the pest information and leaves load_count at 1.
  EXPECT_EQ(engine->Deinitialize(), 0);  // unloads the pest information once
  EXPECT_FALSE(engine->database().pest_info().loaded());
  EXPECT_EQ(engine->database().pest_info().load_count(), 1);
  EXPECT_EQ(engine->Deinitialize(), 0);
  // Deinitialize does not lower the count, and the database reloads when a lookup needs it.
  EXPECT_EQ(engine->initialization_count(), 1);
  // Lookups reload on demand.
  PEST_MATCH match{};
  EXPECT_EQ(engine->Efpi2(0x2222, 0, 0, 0, &match), 1);
  EXPECT_STREQ(match.name, "Beta");
}

TEST_F(EngineTest, GetDatFolderNeedsRoomForTheZero) {
  auto engine = MakeEngine();
  char buffer[16];
  std::memset(buffer, '#', sizeof buffer);
  // An empty folder gives 0 whatever the room.
  EXPECT_EQ(engine->GetDatFolder(buffer, sizeof buffer), 0);  // empty folder
  engine->SetDatFolder("C:\\DATA");                            // 7 characters, kept as given
  struct Case {
    int32_t size;
    int32_t result;
  } const cases[] = {{7, 0}, {8, 1}, {0, 0}, {-1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(engine->GetDatFolder(buffer, c.size), c.result);
    EXPECT_EQ(std::string(buffer, 8), c.result == 1 ? std::string("C:\\DATA\0", 8) : std::string(8, '#'));
  }
  // A null folder resets to empty.
  engine->SetDatFolder(nullptr);
  EXPECT_EQ(engine->GetDatFolder(buffer, sizeof buffer), 0);
}

TEST_F(EngineTest, LookupRecordsWriteOnlyTheirFields) {
  PutSignatures(loc_);
  auto engine = MakeEngine();
  ASSERT_EQ(engine->Initialize(), 0);
  // A writable copy, since FindPestByName takes char*.
  char name[] = "aLPHA";
  PEST_INFORMATION* by_name = engine->FindPestByName(name);
  ASSERT_NE(by_name, nullptr);
  EXPECT_EQ(by_name->pestId, 1);
  EXPECT_EQ(by_name->pvt, 0x1111u);
  // The record holds its own copy of the caller's spelling, not the database name.
  EXPECT_STREQ(by_name->name, "aLPHA");  // the caller's text
  EXPECT_NE(by_name->name, name);
  EXPECT_STREQ(by_name->path, "");
  EXPECT_EQ(by_name->fileSize, 1000u);
  // Fields a lookup does not write keep the fake host's fresh-block fill; a lookup by PVT does not
  // even write fileSize.
  EXPECT_EQ(static_cast<uint32_t>(by_name->sizeMatches), testing::kFreshBlockWord);
  EXPECT_EQ(by_name->reserved1, testing::kFreshBlockWord);
  FreePestInformation(by_name);

  PEST_INFORMATION* by_pvt = engine->FindPestByPvt(0x2222);
  ASSERT_NE(by_pvt, nullptr);
  EXPECT_EQ(by_pvt->pestId, 2);
  EXPECT_STREQ(by_pvt->name, "Beta");
  EXPECT_STREQ(by_pvt->path, "");
  EXPECT_EQ(by_pvt->fileSize, testing::kFreshBlockWord);
  EXPECT_EQ(static_cast<uint32_t>(by_pvt->sizeMatches), testing::kFreshBlockWord);
  FreePestInformation(by_pvt);

  EXPECT_EQ(engine->FindPestByName("Gamma"), nullptr);
  EXPECT_EQ(engine->FindPestByName(nullptr), nullptr);
  EXPECT_EQ(engine->FindPestByPvt(~0x2222u), nullptr);
  EXPECT_EQ(engine->Efpi2(~0x2222u, 0, 0, 0, nullptr), 1);
}

TEST_F(EngineTest, PestInformationSearchIgnoresTheDatFolder) {
  PutSignatures(loc_);
  PutPestInfo(cl_);
  auto engine = MakeEngine();
  ASSERT_EQ(engine->Initialize(), 0);
  // LoadPestInfo searches QXLocation, QXCLLocation, then the executable folder, ignoring the DAT
  // folder just set, and moves the DAT folder to wherever QXINFO.DAT is found.
  engine->SetDatFolder(other_.c_str());
  EXPECT_EQ(engine->LoadPestInfo(), 0);
  EXPECT_EQ(engine->dat_folder(), cl_ + kSep);  // QXLocation tried first, found in QXCLLocation
  EXPECT_EQ(engine->UnloadPestInfo(), 0);
  std::remove((cl_ + kSep + "QXINFO.DAT").c_str());
  // When the file is found nowhere, the code is 2 and the folder ends at the executable folder.
  EXPECT_EQ(engine->LoadPestInfo(), 2);
  EXPECT_EQ(engine->dat_folder(), exe_ + kSep);
}

TEST_F(EngineTest, DetailedInformationLoadsAroundASingleLookup) {
  PutSignatures(loc_);
  PutPestInfo(loc_);
  auto engine = MakeEngine();
  ASSERT_EQ(engine->Initialize(), 0);
  DETAILED_PEST_INFORMATION* info = nullptr;
  // The information is loaded for this one lookup and unloaded afterwards, as the two checks below
  // show.
  ASSERT_EQ(engine->GetDetailedPestInformation(1, &info), 0);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->pestId, 1);
  EXPECT_STREQ(info->category, "Adware");
  EXPECT_STREQ(info->author, "Ann");
  EXPECT_STREQ(info->description, "Shows ads");
  EXPECT_STREQ(info->releaseDate, "2003");
  EXPECT_STREQ(info->extraText, "");  // present, empty
  FreeDetailedPestInformation(info);
  EXPECT_FALSE(engine->database().pest_info().loaded());
  EXPECT_EQ(engine->database().pest_info().entry_count(), 0);

  info = nullptr;
  // 10 for an unknown id, with the output left null.
  EXPECT_EQ(engine->GetDetailedPestInformation(99, &info), 10);
  EXPECT_EQ(info, nullptr);
  EXPECT_EQ(engine->GetDetailedPestInformationFromName("ALPHA", &info), 0);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->pestId, 1);
  FreeDetailedPestInformation(info);
  info = nullptr;
  // A pest known to the signatures but without an information entry also gives 10.
  EXPECT_EQ(engine->GetDetailedPestInformationFromName("Beta", &info), 10);  // no entry for pest 2
  EXPECT_EQ(engine->GetDetailedPestInformationFromName("Nobody", &info), 10);
  EXPECT_EQ(info, nullptr);

  // Indexing only reads information that LoadPestInfo has already loaded; here there is one entry,
  // so index 1 is past the end.
  EXPECT_EQ(engine->GetDetailedPestInfoByIndex(0), nullptr);  // never loads
  ASSERT_EQ(engine->LoadPestInfo(), 0);
  info = engine->GetDetailedPestInfoByIndex(0);
  ASSERT_NE(info, nullptr);
  EXPECT_STREQ(info->author, "Ann");
  FreeDetailedPestInformation(info);
  EXPECT_EQ(engine->GetDetailedPestInfoByIndex(1), nullptr);
}

TEST_F(EngineTest, HostOutOfMemoryGivesCodeFiveAndLeaksNothing) {
  PutSignatures(loc_);
  PutPestInfo(loc_);
  auto engine = MakeEngine();
  ASSERT_EQ(engine->Initialize(), 0);
  // The record and its five texts: fail each of the six allocations in turn.
  for (int successes = 0; successes < 6; ++successes) {
    SCOPED_TRACE(successes);
    DETAILED_PEST_INFORMATION* info = nullptr;
    testing::FailHostAllocationAfter(successes);
    const int32_t code = engine->GetDetailedPestInformation(1, &info);
    // -1 lets allocations succeed again.
    testing::FailHostAllocationAfter(-1);
    EXPECT_EQ(code, 5);
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(testing::LiveHostBlocks(), 0);
  }
}

TEST_F(EngineTest, VerifyLeavesTheLoadedDatabaseAlone) {
  PutSignatures(loc_);
  auto engine = MakeEngine();
  ASSERT_EQ(engine->Initialize(), 0);
  PutSignatures(other_, {Signature(9, 0x9999, "Other")});
  // A valid file elsewhere verifies as 0; a missing path or a null gives 2.
  EXPECT_EQ(engine->VerifyDat((other_ + kSep + "QXFILE.DAT").c_str()), 0);
  EXPECT_EQ(engine->VerifyDat((other_ + kSep + "missing").c_str()), 2);
  EXPECT_EQ(engine->VerifyDat(nullptr), 2);
  PEST_MATCH match{};
  // The loaded database is unchanged: the verified file's record is not found, the loaded one
  // still is.
  EXPECT_EQ(engine->Efpi2(0x9999, 0, 0, 0, &match), 0);
  EXPECT_EQ(engine->Efpi2(0x1111, 0, 0, 0, &match), 1);
}

}  // namespace
}  // namespace qx::engine
