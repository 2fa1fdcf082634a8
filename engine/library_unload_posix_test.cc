// Loading and unloading libqxengine.so repeatedly, with lookups and an
// archive scan in between: each unload stops the eviction thread, so no
// thread of the library outlives it, and frees what the library keeps
// between scans (the sanitizer build reports what it would leak).
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "common/base/data_folders.h"
#include "common/engine_api.h"
#include "common/port/scratch_folder.h"
#include "common/zip/zip_writer.h"
#include "engine/database/test_dat_files.h"

namespace qx::engine {
namespace {

int ThreadCount() {
  int n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

template <typename Function>
Function Resolve(void* library, const char* name) {
  return reinterpret_cast<Function>(dlsym(library, name));
}

int32_t CountObject(char* /*path*/, int32_t /*found*/, PEST_INFORMATION* /*info*/, int32_t /*user*/) { return 1; }

TEST(LibraryUnloadTest, EachUnloadStopsTheEvictionThread) {
  port::ScratchFolder folder("unload");
  testing::WriteBytes(folder.Child("QXFILE.DAT"), testing::SignatureFile({testing::Signature(1, 0x1111, "Alpha")}));
  std::string exe_folder;
  ASSERT_TRUE(ExecutableFolder(&exe_folder));
  const std::string library = exe_folder + "/libqxengine.so";
  const std::string dat_folder = folder.path();
  const std::string archive = folder.Child("sample.zip");
  // Its entries are identified through the host, which takes the engine
  // already loaded without holding it; the one named like an archive is
  // inflated whole by the decoder the library keeps between scans.
  ASSERT_TRUE(WriteZip(archive, {{"a.exe", std::string(5000, 'a'), ZipWriteEntry::Method::kDeflated, {}},
                                 {"b.zip", std::string(5000, 'b'), ZipWriteEntry::Method::kDeflated, {}}}));

  // A sanitizer's runtime starts a helper thread with the process's first
  // thread; let that happen before counting.
  std::thread([] {}).join();
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    const int base = ThreadCount();
    void* engine = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(engine, nullptr) << dlerror();
    EXPECT_EQ(ThreadCount(), base + 1);
    auto set_folder = Resolve<int32_t (*)(char*)>(engine, "eqxSetDATFolder");
    auto initialize = Resolve<int32_t (*)()>(engine, "eqxServerInitialize");
    auto find = Resolve<PEST_INFORMATION* (*)(char*)>(engine, "eqxFindPestByName");
    auto release = Resolve<int32_t (*)(PEST_INFORMATION*)>(engine, "eqxDeallocatePestInformation");
    ASSERT_TRUE(set_folder && initialize && find && release);
    set_folder(const_cast<char*>(dat_folder.c_str()));
    ASSERT_EQ(initialize(), 0);
    char name[] = "alpha";
    PEST_INFORMATION* info = find(name);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->pestId, 1);
    release(info);
    auto scan = Resolve<int32_t (*)(char*, QxScanCallback, int32_t)>(engine, "eqxScanFileOrDirectory");
    ASSERT_TRUE(scan);
    EXPECT_EQ(scan(const_cast<char*>(archive.c_str()), &CountObject, 0), 3);  // its entries and itself
    ASSERT_EQ(dlclose(engine), 0);
    EXPECT_EQ(ThreadCount(), base);
  }
}

}  // namespace
}  // namespace qx::engine
