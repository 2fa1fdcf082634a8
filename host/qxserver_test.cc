#include "host/qxserver.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/port/system.h"
#include "host/engine_binding.h"

namespace {

int32_t QX_CDECL EchoCallback(char* path, int32_t found, PEST_INFORMATION* /*info*/, int32_t user) {
  return static_cast<int32_t>(std::strlen(path)) * 10 + found + user;
}

// A record as the engine hands it out: record and texts from HostAlloc.
char* HostText(const char* text) {
  char* copy = static_cast<char*>(HostAlloc(std::strlen(text) + 1));
  std::strcpy(copy, text);
  return copy;
}
PEST_INFORMATION* HostRecord() {
  auto* info = static_cast<PEST_INFORMATION*>(HostAlloc(sizeof(PEST_INFORMATION)));
  *info = PEST_INFORMATION{};
  info->path = HostText("C:\\pest.exe");
  info->name = HostText("Pest");
  return info;
}
DETAILED_PEST_INFORMATION* HostDetail() {
  auto* info = static_cast<DETAILED_PEST_INFORMATION*>(HostAlloc(sizeof(DETAILED_PEST_INFORMATION)));
  info->pestId = 3;
  info->extraText = HostText("");
  info->category = HostText("Keylogger");
  info->author = HostText("");
  info->description = HostText("Records keys.");
  info->releaseDate = HostText("2004-01-01");
  return info;
}

TEST(HostHeap, BlocksFromManyThreadsStayIntact) {
  std::vector<std::thread> threads;
  std::vector<int> bad(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &bad] {
      std::vector<uint8_t*> live;
      for (int i = 0; i < 4000; ++i) {
        const size_t size = static_cast<size_t>((i * 37 + t) % 300);  // 0 included
        auto* block = static_cast<uint8_t*>(HostAlloc(size));
        if (block == nullptr) ++bad[t];
        std::memset(block, t + 1, size);
        if (size > 0) live.push_back(block);
        else HostFree(block);
        if (live.size() > 64) {
          for (uint8_t* b : live) {
            if (b[0] != t + 1) ++bad[t];
            HostFree(b);
          }
          live.clear();
        }
      }
      for (uint8_t* b : live) HostFree(b);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(bad, std::vector<int>(4, 0));
  HostFree(nullptr);  // accepted
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST(HostHeapDeathTest, ExhaustedMemoryEndsTheProcessWithAMessage) {
  // The sink keeps a real box from blocking the dying process.
  qx::port::SetMessageSink([](const std::string& caption, const std::string& text, qx::port::MessageIcon) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  });
  EXPECT_DEATH(HostAlloc(SIZE_MAX / 2), "Quellix: Out of memory");
  qx::port::SetMessageSink(nullptr);
}
#endif

class HostBindingTest : public ::testing::Test {
 protected:
  void TearDown() override { qx::host::RebindForTesting(qx::host::kEngineLibraryName); }
};

TEST_F(HostBindingTest, WithoutAnEngineEveryFunctionFailsWithItsValue) {
  qx::host::RebindForTesting("qx-no-such-engine-library");
  char buffer[16] = "untouched";
  PEST_MATCH match{};
  DETAILED_PEST_INFORMATION* detail = nullptr;
  struct Case {
    const char* call;
    int64_t result;
    int64_t expected;
  };
  const Case cases[] = {
      {"qxServerInitialize", qxServerInitialize(), 2},
      {"qxServerInitializeMC", qxServerInitializeMC(), 2},
      {"qxServerDeinitialize", qxServerDeinitialize(), 9},
      {"qxSetScanMode", qxSetScanMode(1), 0},
      {"qxSetDATFolder", qxSetDATFolder("C:\\"), 0},
      {"qxGetDATFolder", qxGetDATFolder(buffer, sizeof(buffer)), 0},
      {"qxImmediateExit", qxImmediateExit(), 0},
      {"qxVerifyDAT", qxVerifyDAT("QXFILE.DAT"), 2},
      {"qxFindPestByName", qxFindPestByName("Pest") != nullptr, 0},
      {"qxFindPestByPVT", qxFindPestByPVT(1) != nullptr, 0},
      {"fpi2", fpi2(1, 2, 3, 4, &match), 0},
      {"qxLoadPestInfo", qxLoadPestInfo(), 2},
      {"qxUnloadPestInfo", qxUnloadPestInfo(), 0},
      {"qxGetDetailedPestInformation", qxGetDetailedPestInformation(3, &detail), 2},
      {"qxGetDetailedPestInformationFromName", qxGetDetailedPestInformationFromName("Pest", &detail), 2},
      {"qxGetDetailedPestInfoByIndex", qxGetDetailedPestInfoByIndex(0) != nullptr, 0},
      {"qxScanSingleFile", qxScanSingleFile("C:\\a.exe") != nullptr, 0},
      {"qxScanBuffer", qxScanBuffer("MZ", 2) != nullptr, 0},
      {"qxScanFileOrDirectory", qxScanFileOrDirectory("C:\\", EchoCallback, 0), -1},
      {"qxScanFileOrDirectory_async", qxScanFileOrDirectory_async("C:\\", EchoCallback, 0), 0},
      {"qxSetFileMasks", qxSetFileMasks("*.EXE"), 0},
      {"qxPauseScan", qxPauseScan(), 0},
      {"qxResumeScan", qxResumeScan(), 0},
      {"qxWaitOnAsyncThreadsToTerminate", qxWaitOnAsyncThreadsToTerminate(10), 1},
      {"qxAddExclusion", qxAddExclusion("C:\\"), 0},
      {"qxRemoveExclusion", qxRemoveExclusion("C:\\"), 0},
      {"qxIsFileExcluded", qxIsFileExcluded("C:\\QUARANTINE\\x"), 0},
      {"qxFindFirstExclusion", qxFindFirstExclusion() != nullptr, 0},
      {"qxFindNextExclusion", qxFindNextExclusion() != nullptr, 0},
      {"qxFindFirstQuarantinedFile", qxFindFirstQuarantinedFile(), 0},
      {"qxFindNextQuarantinedFile", qxFindNextQuarantinedFile(), 0},
      {"qxGetProcessFilename", qxGetProcessFilename(4, buffer, sizeof(buffer)), -1},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.call;
  EXPECT_STREQ(buffer, "untouched");
  EXPECT_EQ(detail, nullptr);
  EXPECT_EQ(match.pestId, 0);
  EXPECT_EQ(qx::host::Engine(), nullptr);

  // Records are host blocks, so the host releases them itself (the leak
  // checker of the sanitizer build verifies it).
  EXPECT_EQ(qxDeallocatePestInformation(HostRecord()), 1);
  EXPECT_EQ(qxDeallocateDetailedPestInformation(HostDetail()), 1);
  EXPECT_EQ(qxDeallocatePestInformation(nullptr), 1);
  EXPECT_EQ(qxDeallocateDetailedPestInformation(nullptr), 1);
}

TEST_F(HostBindingTest, EveryFunctionForwardsArgumentsAndResults) {
  qx::host::RebindForTesting(QX_FAKE_ENGINE_FILE);
  ASSERT_NE(qx::host::Engine(), nullptr) << "the fake engine must sit beside the test";
  char buffer[16] = "";
  PEST_MATCH match{};
  DETAILED_PEST_INFORMATION* detail = nullptr;
  PEST_INFORMATION record{};
  record.pestId = 60;
  DETAILED_PEST_INFORMATION detail_record{};
  detail_record.pestId = 70;
  struct Case {
    const char* call;
    int64_t result;
    int64_t expected;
  };
  const Case cases[] = {
      {"qxServerInitialize", qxServerInitialize(), 40},
      {"qxServerInitializeMC", qxServerInitializeMC(), 41},
      {"qxServerDeinitialize", qxServerDeinitialize(), 42},
      {"qxSetScanMode", qxSetScanMode(7), 107},
      {"qxSetDATFolder", qxSetDATFolder("C:\\Q\\"), 5},
      {"qxGetDATFolder", qxGetDATFolder(buffer, 9), 1009},
      {"qxImmediateExit", qxImmediateExit(), 43},
      {"qxDeallocatePestInformation", qxDeallocatePestInformation(&record), 61},
      {"qxDeallocateDetailedPestInformation", qxDeallocateDetailedPestInformation(&detail_record), 72},
      {"qxVerifyDAT", qxVerifyDAT("QXFILE.DAT"), 210},
      {"qxFindPestByName", qxFindPestByName("Pest")->pestId, 4},
      {"qxFindPestByPVT", qxFindPestByPVT(0xDEADBEEF)->pvt, 0xDEADBEEF},
      {"fpi2", fpi2(100, 20, 3, 0xCAFE, &match), 7},
      {"fpi2 match", match.pestId * 100000 + match.imageCrc, 77 * 100000 + 0xCAFE},
      {"qxLoadPestInfo", qxLoadPestInfo(), 45},
      {"qxUnloadPestInfo", qxUnloadPestInfo(), 46},
      {"qxGetDetailedPestInformation", qxGetDetailedPestInformation(8, &detail), 47},
      {"  its record", detail->pestId, 8},
      {"qxGetDetailedPestInformationFromName", qxGetDetailedPestInformationFromName("Pest", &detail), 48},
      {"  its record", detail->pestId, 4},
      {"qxGetDetailedPestInfoByIndex", qxGetDetailedPestInfoByIndex(21)->pestId, 42},
      {"qxScanSingleFile", std::string(qxScanSingleFile("C:\\a.exe")->path) == "C:\\a.exe", 1},
      {"qxScanBuffer", qxScanBuffer("MZ", 2)->pestId * 1000 + qxScanBuffer("MZ", 2)->pvt, 2000 + 'M'},
      {"qxScanFileOrDirectory", qxScanFileOrDirectory("C:\\", EchoCallback, 5), 1000 + 30 + 1 + 5},
      {"qxScanFileOrDirectory_async", qxScanFileOrDirectory_async("C:\\", EchoCallback, 5), 2000 + 30 + 5},
      {"qxSetFileMasks", qxSetFileMasks("*.EXE;*.DLL"), 311},
      {"qxPauseScan", qxPauseScan(), 50},
      {"qxResumeScan", qxResumeScan(), 51},
      {"qxWaitOnAsyncThreadsToTerminate", qxWaitOnAsyncThreadsToTerminate(41), 42},
      {"qxAddExclusion", qxAddExclusion("C:\\A"), 404},
      {"qxRemoveExclusion", qxRemoveExclusion("C:\\AB"), 505},
      {"qxIsFileExcluded", qxIsFileExcluded("C:\\ABC"), 606},
      {"qxFindFirstExclusion", std::string(qxFindFirstExclusion()) == "first", 1},
      {"qxFindNextExclusion", std::string(qxFindNextExclusion()) == "next", 1},
      {"qxFindFirstQuarantinedFile", qxFindFirstQuarantinedFile(), 55},
      {"qxFindNextQuarantinedFile", qxFindNextQuarantinedFile(), 56},
      {"qxGetProcessFilename", qxGetProcessFilename(4, buffer, 12), 16},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.call;
  EXPECT_STREQ(buffer, "proc");
}

TEST_F(HostBindingTest, EngineLackingAnExportIsNotUsedAtAll) {
  qx::host::RebindForTesting(QX_INCOMPLETE_ENGINE_FILE);
  EXPECT_EQ(qx::host::Engine(), nullptr);
  EXPECT_EQ(qxServerInitialize(), 2);  // the fake has this export, but not all
  EXPECT_EQ(qxPauseScan(), 0);
}

TEST_F(HostBindingTest, ThreadsRacingToTheFirstCallShareOneBinding) {
  qx::host::RebindForTesting(QX_FAKE_ENGINE_FILE);
  std::vector<std::thread> threads;
  std::vector<int32_t> results(8, 0);
  for (size_t t = 0; t < results.size(); ++t) {
    threads.emplace_back([t, &results] { results[t] = qxServerInitialize(); });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(results, std::vector<int32_t>(8, 40));
}

}  // namespace
