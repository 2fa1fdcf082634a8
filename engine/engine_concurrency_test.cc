// Lookups, scans and pest-information calls on several threads while the
// eviction thread (with shortened times), scan-mode switches and repeated
// initialisations discard, reload and rebuild underneath them. Every answer
// must stay right; the sanitizer builds check the rest.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/base/crc32.h"
#include "common/port/scratch_folder.h"
#include "engine/database/test_dat_files.h"
#include "engine/engine.h"
#include "engine/host_records.h"
#include "engine/testing/fake_host.h"

namespace qx::engine {
namespace {

// Each of the kPests pests has a signature, a pest-information record and a file whose content
// identifies it.
constexpr int kPests = 4;
constexpr auto kRunTime = std::chrono::milliseconds(1500);

// Content differs per pest both in its text and in its length (100 + i padding bytes).
std::string PestContent(int i) { return "pest body number " + std::to_string(i) + std::string(100 + i, 'p'); }
uint32_t PestCrc(int i) {
  const std::string s = PestContent(i);
  return Crc32(s.data(), s.size());
}
std::string PestName(int i) { return "Pest" + std::to_string(i); }

TEST(EngineConcurrencyTest, AnswersStayRightWhileRecordsComeAndGo) {
  port::ScratchFolder folder("concurrency");
  std::vector<SignatureRecord> records;
  // Five hundred filler records with ids from 1000 give the database bulk to discard and rebuild
  // beside the four pests.
  for (uint32_t i = 0; i < 500; ++i) {
    records.push_back(testing::Signature(static_cast<int32_t>(1000 + i), 0x10000000u + i * 7919u,
                                         "Filler" + std::to_string(i), 100 + i, 0x20000000u + i));
  }
  std::vector<PestInfoRecord> infos;
  std::vector<std::string> files;
  for (int i = 0; i < kPests; ++i) {
    // Pest i gets id i + 1, its content CRC as pvt and its own image checksum; the stored size 50
    // is below every content's length, so a scan must report no size match.
    records.push_back(testing::Signature(i + 1, PestCrc(i), PestName(i), 50, 0x30000000u + i));
    PestInfoRecord info;
    info.pest_id = i + 1;
    info.category = "Category " + std::to_string(i);
    // Only id and category are set; the other texts stay empty.
    infos.push_back(info);
    files.push_back(folder.WriteFile("pest" + std::to_string(i) + ".exe", PestContent(i)));
  }
  const std::string clean = folder.WriteFile("clean.exe", "nothing to see");
  testing::WriteBytes(folder.Child("QXFILE.DAT"), testing::SignatureFile(records));
  testing::WriteBytes(folder.Child("QXINFO.DAT"), testing::PestInfoFile(infos));

  Engine::Options options;
  // Shortened eviction timing, so the eviction thread discards records many times within the run.
  options.eviction = {2, 10};
  const std::string location = folder.path() + port::kPathSeparator;
  // Only the location source answers, so both the signature and the pest-information searches end
  // in the scratch folder.
  options.folders.location = [location](std::string* out) {
    *out = location;
    return true;
  };
  options.folders.cl_location = [](std::string*) { return false; };
  options.folders.executable_folder = [](std::string*) { return false; };
  Engine engine(options);
  engine.exclusions().SetFilePath(folder.Child("excluded.dat"));
  ASSERT_EQ(engine.Initialize(), 0);

  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::atomic<int> calls{0};
  auto check = [&wrong](bool ok) {
    if (!ok) wrong.fetch_add(1);
  };
  std::vector<std::thread> threads;

  threads.emplace_back([&] {  // efpi2: file checksums, image checksums, misses
    for (int n = 0; !stop; ++n, ++calls) {
      const int i = n % kPests;
      PEST_MATCH match{};
      check(engine.Efpi2(PestCrc(i), 0, 0, 0, &match) == 1 && match.pestId == i + 1);
      // A file CRC with no record must still match through the image checksum.
      check(engine.Efpi2(0xFFFFFFFF, 0, 0, 0x30000000u + i, &match) == 1 && match.pestId == i + 1);
      check(engine.Efpi2(0x0BADF00D, 0, 0, 0, &match) == 0);
    }
  });
  threads.emplace_back([&] {  // file scans
    for (int n = 0; !stop; ++n, ++calls) {
      const int i = n % kPests;
      PEST_INFORMATION* info = engine.ScanSingleFile(files[i].c_str());
      check(info != nullptr && info->pestId == i + 1 && info->sizeMatches == 0);
      FreePestInformation(info);
      check(engine.ScanSingleFile(clean.c_str()) == nullptr);
    }
  });
  threads.emplace_back([&] {  // lookups by name
    for (int n = 0; !stop; ++n, ++calls) {
      const int i = n % kPests;
      std::string name = PestName(i);
      // Odd rounds change the case of the first letter, and the returned name must be the caller's
      // text as passed.
      if (n % 2 == 1) name[0] = 'p';
      PEST_INFORMATION* info = engine.FindPestByName(name.c_str());
      check(info != nullptr && info->pestId == i + 1 && name == info->name);
      FreePestInformation(info);
    }
  });
  for (int t = 0; t < 2; ++t) {
    // Thread 0 relies on each call loading and unloading around itself; thread 1 holds its own
    // load across the calls, so both share one load count.
    threads.emplace_back([&, t] {  // pest information, loaded around each call or held
      for (int n = 0; !stop; ++n, ++calls) {
        const int i = n % kPests;
        if (t == 1) check(engine.LoadPestInfo() == 0);
        DETAILED_PEST_INFORMATION* info = nullptr;
        check(engine.GetDetailedPestInformation(i + 1, &info) == 0 && info != nullptr &&
              info->category == "Category " + std::to_string(i));
        FreeDetailedPestInformation(info);
        // The index lookup is not checked: it returns null whenever no load is in force at that
        // moment.
        FreeDetailedPestInformation(engine.GetDetailedPestInfoByIndex(i));
        if (t == 1) check(engine.UnloadPestInfo() == 0);
      }
    });
  }
  threads.emplace_back([&] {  // the churn: mode switches and repeated initialisations
    for (int n = 0; !stop; ++n) {
      // Alternating modes 0 and 1 discards the records on every round; every fifth round
      // initialises again.
      engine.SetScanMode(n % 2);
      if (n % 5 == 0) check(engine.Initialize() == 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });

  std::this_thread::sleep_for(kRunTime);
  stop = true;
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GT(calls.load(), 100);
  // Every host record the threads were given must have been freed.
  EXPECT_EQ(testing::LiveHostBlocks(), 0);
}

}  // namespace
}  // namespace qx::engine
