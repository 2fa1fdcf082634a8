// Loading and freeing qxengine.dll repeatedly, with lookups in between. The
// eviction thread must neither hang FreeLibrary (a join under the loader
// lock would) nor outlive the image it runs in (its next wake, 10 s later,
// would crash the process): the test waits past that wake at the end.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <string>

#include "common/engine_api.h"
#include "common/port/scratch_folder.h"
#include "engine/database/test_dat_files.h"

namespace qx::engine {
namespace {

constexpr char kEngine[] = "qxengine.dll";
// Longer than the eviction thread's 10-second wait.
constexpr DWORD kPastTheNextWakeMs = 11000;

int ThreadCount() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  THREADENTRY32 entry;
  entry.dwSize = sizeof entry;
  int n = 0;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++n;
  }
  CloseHandle(snapshot);
  return n;
}

template <typename Function>
Function Resolve(HMODULE library, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

TEST(LibraryUnloadTest, FreeLibraryNeitherHangsNorLeavesTheThreadBehind) {
  port::ScratchFolder folder("unload");
  testing::WriteBytes(folder.Child("QXFILE.DAT"), testing::SignatureFile({testing::Signature(1, 0x1111, "Alpha")}));
  const std::string dat_folder = folder.path();

  int before = 0;
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    // Counted right before each load: wine may start threads of its own
    // while the process starts up.
    before = ThreadCount();
    HMODULE engine = LoadLibraryA(kEngine);
    ASSERT_NE(engine, nullptr);
    // Round 0 frees at once: the eviction thread may not even have started
    // (it waits for the loader lock that FreeLibrary holds).
    if (round > 0) {
      auto set_folder = Resolve<int32_t (*)(char*)>(engine, "eqxSetDATFolder");
      auto initialize = Resolve<int32_t (*)()>(engine, "eqxServerInitialize");
      auto find = Resolve<PEST_INFORMATION*(QX_STDCALL*)(char*)>(engine, "_eqxFindPestByName_stdcall@4");
      auto release = Resolve<int32_t (*)(PEST_INFORMATION*)>(engine, "eqxDeallocatePestInformation");
      ASSERT_TRUE(set_folder && initialize && find && release);
      set_folder(const_cast<char*>(dat_folder.c_str()));
      ASSERT_EQ(initialize(), 0);
      char name[] = "ALPHA";
      PEST_INFORMATION* info = find(name);
      ASSERT_NE(info, nullptr);
      EXPECT_EQ(info->pestId, 1);
      release(info);
      EXPECT_EQ(ThreadCount(), before + 1);  // the eviction thread, inside its wait
    }
    EXPECT_TRUE(FreeLibrary(engine));
    EXPECT_EQ(GetModuleHandleA(kEngine), nullptr);
    EXPECT_LE(ThreadCount(), before);
  }
  Sleep(kPastTheNextWakeMs);
  EXPECT_LE(ThreadCount(), before);
}

}  // namespace
}  // namespace qx::engine
