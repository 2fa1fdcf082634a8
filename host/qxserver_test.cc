/*
 * Tests the host library on its own: its heap under many threads and under exhaustion, engine
 * binding with a missing library, a fake one, an incomplete one and racing first calls, and the
 * host's own scan event handler and limits. Each binding test rebinds to a chosen file, and the
 * fixtures restore the real engine name afterwards, so the next test binds lazily again. The
 * forwarding test's expected numbers are the results of the fake engine library named by
 * QX_FAKE_ENGINE_FILE for the arguments given.
 */
#include "host/qxserver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/port/system.h"
#include "host/engine_binding.h"

namespace {

// One number shows that each argument arrived: path "C:\\" (3 characters) with found 1 and user 5
// gives 30 + 1 + 5 = 36.
int32_t QX_CDECL EchoCallback(char* path, int32_t found, PEST_INFORMATION* /*info*/, int32_t user) {
  return static_cast<int32_t>(std::strlen(path)) * 10 + found + user;
}

// A record as the engine hands it out: record and texts from HostAlloc.
char* HostText(const char* text) {
  // Length plus one, so the terminator fits; the record's release frees the copy with HostFree.
  char* copy = static_cast<char*>(HostAlloc(std::strlen(text) + 1));
  std::strcpy(copy, text);
  return copy;
}
// Zeroed before the texts are set, so the record's remaining fields hold no stale bytes.
PEST_INFORMATION* HostRecord() {
  auto* info = static_cast<PEST_INFORMATION*>(HostAlloc(sizeof(PEST_INFORMATION)));
  *info = PEST_INFORMATION{};
  info->path = HostText("C:\\pest.exe");
  info->name = HostText("Pest");
  return info;
}
// All five texts are allocated, the empty ones included, because the host's release frees each of
// the five.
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

// Four threads allocate sizes (i * 37 + t) % 300, so i = 0 and t = 0 asks for 0 bytes, fill each
// block with their own mark, and check and free their live blocks once more than 64 are held.
TEST(HostHeap, BlocksFromManyThreadsStayIntact) {
  std::vector<std::thread> threads;
  // One counter per thread, each written only by its own thread.
  std::vector<int> bad(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &bad] {
      std::vector<uint8_t*> live;
      for (int i = 0; i < 4000; ++i) {
        const size_t size = static_cast<size_t>((i * 37 + t) % 300);  // 0 included
        auto* block = static_cast<uint8_t*>(HostAlloc(size));
        if (block == nullptr) ++bad[t];
        std::memset(block, t + 1, size);
        // A zero-size block has no byte to check, so it is freed at once.
        if (size > 0) live.push_back(block);
        else HostFree(block);
        if (live.size() > 64) {
          for (uint8_t* b : live) {
            // A byte other than this thread's mark means another allocation overlapped this block.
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
// Built only without AddressSanitizer or ThreadSanitizer, whose allocators report such a request
// themselves instead of returning null. SIZE_MAX / 2 cannot be met, so HostAlloc shows its message
// and aborts.
TEST(HostHeapDeathTest, ExhaustedMemoryEndsTheProcessWithAMessage) {
  // The sink keeps a real box from blocking the dying process.
  qx::port::SetMessageSink([](const std::string& caption, const std::string& text, qx::port::MessageIcon) {
    // Prints caption and text joined by ": ", which is what the death pattern matches.
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  });
  EXPECT_DEATH(HostAlloc(SIZE_MAX / 2), "Quellix: Out of memory");
  // Runs in the surviving process, removing the sink for the tests that follow.
  qx::port::SetMessageSink(nullptr);
}
#endif

class HostBindingTest : public ::testing::Test {
 protected:
  // Forgets the test's binding, so the next test starts unbound with the real engine name.
  void TearDown() override { qx::host::RebindForTesting(qx::host::kEngineLibraryName); }
};

TEST_F(HostBindingTest, WithoutAnEngineEveryFunctionFailsWithItsValue) {
  // A name that no library has, so the one binding attempt fails.
  qx::host::RebindForTesting("qx-no-such-engine-library");
  // Pre-filled, so a later check proves that no call without an engine wrote to it.
  char buffer[16] = "untouched";
  PEST_MATCH match{};
  DETAILED_PEST_INFORMATION* detail = nullptr;
  struct Case {
    const char* call;
    // Wide enough for every result kind: int32_t, uint8_t, and pointers reduced to a null test.
    int64_t result;
    int64_t expected;
  };
  // Braced initialisers run in order, so the first call here makes the binding attempt and every
  // later one reuses its failure.
  const Case cases[] = {
      {"qxServerInitialize", qxServerInitialize(), QX_RESULT_NO_ENGINE},
      {"qxServerInitializeMC", qxServerInitializeMC(), QX_RESULT_NO_ENGINE},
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
  // The failed attempt left no engine, and the calls above did not retry it.
  EXPECT_EQ(qx::host::Engine(), nullptr);

  // Records are host blocks, so the host releases them itself (the leak
  // checker of the sanitizer build verifies it).
  EXPECT_EQ(qxDeallocatePestInformation(HostRecord()), 1);
  // Records reach the engine boundary as host blocks, so the host frees detailed records too
  // without an engine.
  EXPECT_EQ(qxDeallocateDetailedPestInformation(HostDetail()), 1);
  EXPECT_EQ(qxDeallocatePestInformation(nullptr), 1);
  EXPECT_EQ(qxDeallocateDetailedPestInformation(nullptr), 1);
}

// The fake library must sit in the test's own folder, because the host loads libraries only from
// beside itself.
TEST_F(HostBindingTest, EveryFunctionForwardsArgumentsAndResults) {
  qx::host::RebindForTesting(QX_FAKE_ENGINE_FILE);
  ASSERT_NE(qx::host::Engine(), nullptr) << "the fake engine must sit beside the test";
  char buffer[16] = "";
  PEST_MATCH match{};
  DETAILED_PEST_INFORMATION* detail = nullptr;
  // Records on the stack: with an engine bound, the host forwards a release instead of freeing, so
  // only the fake sees them.
  PEST_INFORMATION record{};
  record.pestId = 60;
  DETAILED_PEST_INFORMATION detail_record{};
  detail_record.pestId = 70;
  struct Case {
    const char* call;
    int64_t result;
    int64_t expected;
  };
  // The two "its record" rows read detail after the call before them filled it, which depends on
  // the in-order evaluation of this list.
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
  // This library loads but lacks one export, so the whole table is rejected.
  qx::host::RebindForTesting(QX_INCOMPLETE_ENGINE_FILE);
  EXPECT_EQ(qx::host::Engine(), nullptr);
  // Even an export the library has is not called: the host returns its own failure value.
  EXPECT_EQ(qxServerInitialize(), QX_RESULT_NO_ENGINE);  // the fake has this export, but not all
  EXPECT_EQ(qxPauseScan(), 0);
}

// Eight first calls race on a fresh binding; each must get the fake's result 40, so no thread saw
// a null engine while another was binding.
TEST_F(HostBindingTest, ThreadsRacingToTheFirstCallShareOneBinding) {
  qx::host::RebindForTesting(QX_FAKE_ENGINE_FILE);
  std::vector<std::thread> threads;
  std::vector<int32_t> results(8, 0);
  for (size_t t = 0; t < results.size(); ++t) {
    // Each thread writes only its own slot of results.
    threads.emplace_back([t, &results] { results[t] = qxServerInitialize(); });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(results, std::vector<int32_t>(8, 40));
}

// --- scan events and limits -------------------------------------------------------
// The host's own state: they work the same with or without an engine.

std::atomic<int> g_events{0};
std::string g_last_event;  // written by one thread at a time in these tests

// Builds "kind reason user detail" with "-" for no detail, then the chain after a space joined by
// "|". For the chain of three this gives "2 10 9 - /d/a.zip|inner.zip|x.exe".
void QX_CDECL RecordEvent(const QX_SCAN_EVENT* event) {
  std::string text = std::to_string(event->kind) + " " + std::to_string(event->reason) + " " +
                     std::to_string(event->user) + " " + (event->detail != nullptr ? event->detail : "-");
  for (int32_t i = 0; i < event->chainLength; ++i) text += std::string(i == 0 ? " " : "|") + event->chain[i];
  g_last_event = text;
  ++g_events;
}
void QX_CDECL CountEvent(const QX_SCAN_EVENT*) { ++g_events; }
// Throws after counting, so the test can see the handler was reached before the exception.
void QX_CDECL ThrowingHandler(const QX_SCAN_EVENT*) {
  ++g_events;
  throw std::runtime_error("handler failed");
}

// The chain pointer is stored as given, so the caller's array must outlive the event; user 9 makes
// the user field visible in the recorded text.
QX_SCAN_EVENT Event(int32_t kind, const char* const* chain, int32_t length) {
  QX_SCAN_EVENT event{};
  event.kind = kind;
  event.user = 9;
  event.chainLength = length;
  event.chain = chain;
  return event;
}

class HostScanEventsTest : public ::testing::Test {
 protected:
  // The counters are globals shared by every event test, so each test starts them empty.
  void SetUp() override {
    g_events = 0;
    g_last_event.clear();
  }
  void TearDown() override {
    // Handler and limits are process-wide host state; removing and resetting them keeps one test
    // from leaking into the next.
    qxSetScanEventHandler(nullptr);
    qxSetScanLimits(nullptr);
    qx::host::RebindForTesting(qx::host::kEngineLibraryName);
  }
};

// Runs without an engine to show that event delivery is the host's alone.
TEST_F(HostScanEventsTest, EventsReachTheHandlerSetAndNoOther) {
  qx::host::RebindForTesting("qx-no-such-engine-library");
  const char* chain[] = {"/d/a.zip", "inner.zip", "x.exe"};
  QX_SCAN_EVENT event = Event(QX_EVENT_NOT_SCANNED, chain, 3);
  event.reason = QX_REASON_DEPTH_LIMIT;
  HostScanEvent(&event);  // no handler yet: dropped
  EXPECT_EQ(0, g_events.load());

  qxSetScanEventHandler(&RecordEvent);
  HostScanEvent(&event);
  EXPECT_EQ("2 10 9 - /d/a.zip|inner.zip|x.exe", g_last_event);
  // Reuses the event with a detail and a chain cut to its first element, so the text changes in
  // both places.
  event.detail = "why";
  event.kind = QX_EVENT_OBJECT;
  event.reason = 0;
  event.chainLength = 1;
  HostScanEvent(&event);
  EXPECT_EQ("1 0 9 why /d/a.zip", g_last_event);
  HostScanEvent(nullptr);  // ignored
  // Two deliveries: the null event above reached no handler.
  EXPECT_EQ(2, g_events.load());

  qxSetScanEventHandler(&CountEvent);  // replaces
  HostScanEvent(&event);
  // The text is unchanged, so the second event went to CountEvent only and not to RecordEvent.
  EXPECT_EQ("1 0 9 why /d/a.zip", g_last_event);
  EXPECT_EQ(3, g_events.load());
  qxSetScanEventHandler(nullptr);  // removes
  HostScanEvent(&event);
  // With the handler removed, the event is dropped and the count stays at 3.
  EXPECT_EQ(3, g_events.load());
}

// Both events are counted: the first exception did not leave HostScanEvent, else the test itself
// would fail, and it did not stop later delivery.
TEST_F(HostScanEventsTest, AHandlersExceptionDoesNotReachTheEngine) {
  const char* chain[] = {"/d/a.exe"};
  const QX_SCAN_EVENT event = Event(QX_EVENT_EXCLUDED, chain, 1);
  qxSetScanEventHandler(&ThrowingHandler);
  HostScanEvent(&event);
  HostScanEvent(&event);
  EXPECT_EQ(2, g_events.load());
}

// Four threads of 2000 events each must give 8000 with none lost while the handler is replaced
// with the same function meanwhile.
TEST_F(HostScanEventsTest, EventsFromManyThreadsAllArrive) {
  qxSetScanEventHandler(&CountEvent);
  const char* chain[] = {"/d/a.exe"};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&chain] {
      const QX_SCAN_EVENT event = Event(QX_EVENT_OBJECT, chain, 1);
      for (int i = 0; i < 2000; ++i) HostScanEvent(&event);
    });
  }
  // Swapping the handler meanwhile is allowed: every event goes to one of them.
  for (int i = 0; i < 100; ++i) qxSetScanEventHandler(&CountEvent);
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(8000, g_events.load());
}

// Runs without an engine, since the limits are kept by the host.
TEST_F(HostScanEventsTest, LimitsStartAtTheDefaultsAndAreReplacedWhole) {
  qx::host::RebindForTesting("qx-no-such-engine-library");
  const QX_SCAN_LIMITS defaults{QX_DEFAULT_MAX_SCAN_BYTES, QX_DEFAULT_MAX_FILE_BYTES, QX_DEFAULT_MAX_FILES,
                                QX_DEFAULT_MAX_RECURSION};
  const auto same = [](const QX_SCAN_LIMITS& a, const QX_SCAN_LIMITS& b) {
    return a.maxScanBytes == b.maxScanBytes && a.maxFileBytes == b.maxFileBytes && a.maxFiles == b.maxFiles &&
           a.maxRecursion == b.maxRecursion;
  };
  QX_SCAN_LIMITS seen{};
  HostGetScanLimits(&seen);
  // Before any set, the limits read back equal the four defaults.
  EXPECT_TRUE(same(defaults, seen));

  const QX_SCAN_LIMITS custom{5ull << 32, 0, 3, 1};  // above 32 bits, and 0 (no limit) kept as given
  EXPECT_EQ(1, qxSetScanLimits(&custom));
  HostGetScanLimits(&seen);
  EXPECT_TRUE(same(custom, seen));
  QX_SCAN_LIMITS read_back{};
  qxGetScanLimits(&read_back);
  // The programs' getter returns the same values as the engine's getter.
  EXPECT_TRUE(same(custom, read_back));

  EXPECT_EQ(1, qxSetScanLimits(nullptr));  // back to the defaults
  HostGetScanLimits(&seen);
  EXPECT_TRUE(same(defaults, seen));
  HostGetScanLimits(nullptr);  // ignored
  qxGetScanLimits(nullptr);
}

// The writer sets all four fields to the same i; a reader that finds fields differing saw a
// half-replaced set. Starting from all zeros makes the first reads agree as well.
TEST_F(HostScanEventsTest, ReadersNeverSeeHalfReplacedLimits) {
  const QX_SCAN_LIMITS zero{0, 0, 0, 0};
  qxSetScanLimits(&zero);
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        QX_SCAN_LIMITS l{};
        HostGetScanLimits(&l);
        const uint64_t v = l.maxFiles;
        if (l.maxScanBytes != v || l.maxFileBytes != v || l.maxRecursion != v) ++torn;
      }
    });
  }
  // 20000 whole replacements, each giving every field the value i.
  for (uint32_t i = 1; i <= 20000; ++i) {
    const QX_SCAN_LIMITS l{i, i, i, i};
    qxSetScanLimits(&l);
  }
  stop = true;
  for (std::thread& thread : readers) thread.join();
  EXPECT_EQ(0, torn.load());
}

}  // namespace
