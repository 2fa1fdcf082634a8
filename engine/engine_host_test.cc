// The engine end to end, as the programs reach it: through the scan host
// (qxserver), which loads the real engine library from its own folder. Real
// files, real settings (the registry under wine, the settings file named by
// QX_REGISTRY_FILE natively) and real share modes.
//
// The engine is loaded once per process, at the host's first call, and its
// state lives until the process ends; so the tests below run in order and
// each continues from the state the one before left.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/base/byte_io.h"
#include "common/base/crc32.h"
#include "common/base/data_folders.h"
#include "common/port/file_system.h"
#include "common/port/registry.h"
#include "common/port/scratch_folder.h"
#include "engine/database/test_dat_files.h"
#include "host/qxserver.h"

namespace qx::engine {
namespace {

using testing::Signature;
using Bytes = std::vector<uint8_t>;

const std::string kSep(1, port::kPathSeparator);

const std::string& PestBody() {
  static const std::string body = "MZ pretend executable of a known pest" + std::string(3000, 'Q');
  return body;
}
uint32_t PestCrc() { return Crc32(PestBody().data(), 2047); }

Bytes GoodSignatures() {
  return testing::SignatureFile({Signature(1, PestCrc(), "Alpha", static_cast<uint32_t>(PestBody().size()), 0xAAAA),
                                 Signature(2, 0x2222, "Beta", 2000)});
}

Bytes PestInformation() {
  PestInfoRecord alpha;
  alpha.pest_id = 1;
  alpha.category = "Adware";
  alpha.author = "Ann";
  alpha.description = "Shows ads";
  alpha.release_date = "2003";
  return testing::PestInfoFile({alpha});
}

void AddMarkerTick(Bytes* file) {
  ByteReader r(file->data(), file->size());
  const uint64_t marker = r.U64At(pest_file::kVersionOffset) + 1;
  for (int i = 0; i < 8; ++i) (*file)[pest_file::kVersionOffset + i] = static_cast<uint8_t>(marker >> (8 * i));
}

std::string DatFolder() {
  char buffer[4096];
  return qxGetDATFolder(buffer, sizeof buffer) == 1 ? std::string(buffer) : std::string();
}

// The scratch folders, the saved settings values and their restoration
// shared by every test of this file.
class HostEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    folder_ = new port::ScratchFolder("enginehost");
    for (const char* value : {kLocationValue, kCLLocationValue}) {
      std::string old;
      saved_.push_back({value, port::ReadMachineString(port::kSettingsKey, value, 4096, true, &old), old});
      port::DeleteMachineValue(port::kSettingsKey, value);
    }
  }
  void TearDown() override {
    for (const Saved& s : saved_) {
      if (s.present) {
        port::WriteMachineString(port::kSettingsKey, s.value, s.data);
      } else {
        port::DeleteMachineValue(port::kSettingsKey, s.value);
      }
    }
    delete folder_;
  }

  static port::ScratchFolder& folder() { return *folder_; }

 private:
  struct Saved {
    std::string value;
    bool present;
    std::string data;
  };
  std::vector<Saved> saved_;
  static port::ScratchFolder* folder_;
};
port::ScratchFolder* HostEnvironment::folder_ = nullptr;

const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new HostEnvironment);

class EngineHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    loc_ = HostEnvironment::folder().MakeFolder("loc");
    cl_ = HostEnvironment::folder().MakeFolder("cl");
    other_ = HostEnvironment::folder().MakeFolder("other");
    ASSERT_TRUE(ExecutableFolder(&exe_));
  }
  static void Put(const std::string& folder, const Bytes& bytes, const char* name = "QXFILE.DAT") {
    testing::WriteBytes(folder + kSep + name, bytes);
  }
  static void Clear(const std::string& folder, const char* name = "QXFILE.DAT") {
    std::remove((folder + kSep + name).c_str());
  }

  std::string loc_, cl_, other_, exe_;
};

TEST_F(EngineHostTest, LifeCycle) {
  port::PathAttributes attributes;
  ASSERT_FALSE(port::GetPathAttributes(exe_ + kSep + "QXFILE.DAT", &attributes))
      << "a QXFILE.DAT beside the test program spoils the search";

  // The library's own initialisation at load found no file anywhere.
  EXPECT_EQ(qxServerDeinitialize(), 9);
  EXPECT_EQ(DatFolder(), exe_ + kSep);
  EXPECT_EQ(qxServerInitialize(), 2);
  EXPECT_EQ(DatFolder(), exe_ + kSep);

  // Damaged files in the QXLocation folder: the loader's codes, nothing counted.
  ASSERT_TRUE(port::WriteMachineString(port::kSettingsKey, kLocationValue, loc_));
  struct Damage {
    const char* name;
    void (*damage)(Bytes*);
    int32_t loader;
    int32_t verifier;
  } const damages[] = {
      {"wrong magic", [](Bytes* f) { (*f)[0] = 'Q'; }, 6, 6},
      {"marker one tick later", [](Bytes* f) { AddMarkerTick(f); }, 4, 4},
      {"marker later and body damaged", [](Bytes* f) { AddMarkerTick(f); f->back() ^= 1; }, 4, 3},
      {"body byte changed", [](Bytes* f) { (*f)[pest_file::kHeaderSize + 1] ^= 0x10; }, 3, 3},
      {"header only", [](Bytes* f) { f->resize(pest_file::kHeaderSize); }, 3, 3},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    Bytes file = GoodSignatures();
    d.damage(&file);
    Put(loc_, file);
    qxSetDATFolder("");
    EXPECT_EQ(qxServerInitialize(), d.loader);
    EXPECT_EQ(DatFolder(), loc_ + kSep);  // the file was found there
    EXPECT_EQ(qxVerifyDAT((loc_ + kSep + "QXFILE.DAT").c_str()), d.verifier);
    EXPECT_EQ(qxServerDeinitialize(), 9);
  }

  // A failed search leaves the DAT folder at the executable's folder, which
  // the next initialisation tries instead of QXLocation.
  Clear(loc_);
  qxSetDATFolder("");
  EXPECT_EQ(qxServerInitialize(), 2);
  Put(loc_, GoodSignatures());
  EXPECT_EQ(qxServerInitialize(), 2);
  qxSetDATFolder("");
  EXPECT_EQ(qxServerInitialize(), 0);
  EXPECT_EQ(DatFolder(), loc_ + kSep);

  // QXCLLocation when QXLocation has no file (its value lacks the separator).
  Clear(loc_);
  Put(cl_, GoodSignatures());
  ASSERT_TRUE(port::WriteMachineString(port::kSettingsKey, kCLLocationValue, cl_));
  qxSetDATFolder("");
  EXPECT_EQ(qxServerInitialize(), 0);
  EXPECT_EQ(DatFolder(), cl_ + kSep);

  // A DAT folder given without its separator.
  Put(other_, GoodSignatures());
  qxSetDATFolder(other_.c_str());
  EXPECT_EQ(qxServerInitialize(), 0);
  const std::string folder = other_ + kSep;
  EXPECT_EQ(DatFolder(), folder);
  std::vector<char> buffer(folder.size() + 1, '#');
  EXPECT_EQ(qxGetDATFolder(buffer.data(), static_cast<int32_t>(folder.size())), 0);
  EXPECT_EQ(buffer[0], '#');
  EXPECT_EQ(qxGetDATFolder(buffer.data(), static_cast<int32_t>(folder.size() + 1)), 1);
  EXPECT_EQ(std::string(buffer.data()), folder);

  EXPECT_EQ(qxServerDeinitialize(), 0);
  EXPECT_EQ(qxServerDeinitialize(), 0);
  EXPECT_EQ(qxServerInitializeMC(), 0);
  PEST_MATCH match{};
  EXPECT_NE(fpi2(PestCrc(), 0, 0, 0, &match), 0);  // the engine answers after every step
}

TEST_F(EngineHostTest, LookupsAndIdentification) {
  ASSERT_TRUE(port::WriteMachineString(port::kSettingsKey, kLocationValue, loc_));
  Put(other_, GoodSignatures());
  Put(loc_, PestInformation(), "QXINFO.DAT");
  qxSetDATFolder(other_.c_str());
  ASSERT_EQ(qxServerInitialize(), 0);

  PEST_MATCH match{};
  ASSERT_NE(fpi2(0, 0, 0, ~0xAAAAu, &match), 0);
  EXPECT_EQ(match.pestId, 1);
  EXPECT_STREQ(match.name, "Alpha");
  EXPECT_EQ(fpi2(0x12345, 0, 0, 0xAAAA, &match), 0);

  PEST_INFORMATION* info = qxFindPestByName("BETA");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->pestId, 2);
  EXPECT_STREQ(info->name, "BETA");
  EXPECT_STREQ(info->path, "");
  EXPECT_EQ(qxDeallocatePestInformation(info), 1);
  info = qxFindPestByPVT(0x2222);
  ASSERT_NE(info, nullptr);
  EXPECT_STREQ(info->name, "Beta");
  EXPECT_EQ(qxDeallocatePestInformation(info), 1);
  EXPECT_EQ(qxFindPestByPVT(~0x2222u), nullptr);
  EXPECT_EQ(qxDeallocatePestInformation(nullptr), 1);
  EXPECT_EQ(qxDeallocateDetailedPestInformation(nullptr), 1);

  const std::string pest = HostEnvironment::folder().WriteFile("pest.exe", PestBody());
  info = qxScanSingleFile(pest.c_str());
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->pestId, 1);
  EXPECT_STREQ(info->path, pest.c_str());
  EXPECT_EQ(info->sizeMatches, 1);
  qxDeallocatePestInformation(info);
  info = qxScanBuffer(PestBody().data(), 2047);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->path, nullptr);
  qxDeallocatePestInformation(info);

  DETAILED_PEST_INFORMATION* detailed = nullptr;
  ASSERT_EQ(qxGetDetailedPestInformationFromName("alpha", &detailed), 0);
  ASSERT_NE(detailed, nullptr);
  EXPECT_STREQ(detailed->category, "Adware");
  EXPECT_STREQ(detailed->extraText, "");
  EXPECT_EQ(qxDeallocateDetailedPestInformation(detailed), 1);
  EXPECT_EQ(DatFolder(), loc_ + kSep);  // the pest-information search moved it
  EXPECT_EQ(qxGetDetailedPestInformation(2, &detailed), 10);
  EXPECT_EQ(qxGetDetailedPestInfoByIndex(0), nullptr);
  ASSERT_EQ(qxLoadPestInfo(), 0);
  detailed = qxGetDetailedPestInfoByIndex(0);
  ASSERT_NE(detailed, nullptr);
  EXPECT_STREQ(detailed->author, "Ann");
  qxDeallocateDetailedPestInformation(detailed);
  EXPECT_EQ(qxUnloadPestInfo(), 0);
}

TEST_F(EngineHostTest, ExclusionsOnARealFile) {
  port::PathAttributes attributes;
  ASSERT_FALSE(port::GetPathAttributes(exe_ + kSep + "excluded.dat", &attributes))
      << "an excluded.dat beside the test program would be used instead";
  // The list file lives in the QXCLLocation folder (the locator's second place).
  const std::string list = cl_ + kSep + "excluded.dat";
  testing::WriteBytes(list, {});
  ASSERT_TRUE(port::WriteMachineString(port::kSettingsKey, kCLLocationValue, cl_));
  Put(other_, GoodSignatures());
  qxSetDATFolder(other_.c_str());
  ASSERT_EQ(qxServerInitialize(), 0);

  const std::string tools = HostEnvironment::folder().MakeFolder("tools");
  const std::string pest = tools + kSep + "a.exe";
  testing::WriteBytes(pest, Bytes(PestBody().begin(), PestBody().end()));
  PEST_INFORMATION* info = qxScanSingleFile(pest.c_str());
  ASSERT_NE(info, nullptr);
  qxDeallocatePestInformation(info);

  EXPECT_EQ(qxAddExclusion(tools.c_str()), 1);
  EXPECT_EQ(qxAddExclusion(pest.c_str()), 1);  // inside an excluded folder: nothing written
  EXPECT_EQ(qxIsFileExcluded(pest.c_str()), 1);
  EXPECT_EQ(qxScanSingleFile(pest.c_str()), nullptr);
  // Reloading keeps the engine's own write: the stamp check must not take
  // it for tampering where creation times are not kept.
  const char* first = qxFindFirstExclusion();
  ASSERT_NE(first, nullptr);
  const std::string stored = first;
  EXPECT_EQ(qxFindNextExclusion(), nullptr);
  EXPECT_NE(port::ScratchFolder::ReadFile(list).find(stored), std::string::npos);
  qxSetDATFolder(other_.c_str());
  ASSERT_EQ(qxServerInitialize(), 0);  // reloads the list again
  EXPECT_EQ(qxIsFileExcluded(pest.c_str()), 1);

  EXPECT_EQ(qxRemoveExclusion(stored.c_str()), 1);
  EXPECT_EQ(qxRemoveExclusion(stored.c_str()), 0);
  EXPECT_EQ(qxIsFileExcluded(pest.c_str()), 0);
  info = qxScanSingleFile(pest.c_str());
  ASSERT_NE(info, nullptr);
  qxDeallocatePestInformation(info);
  EXPECT_EQ(qxFindFirstExclusion(), nullptr);
  EXPECT_EQ(qxFindFirstQuarantinedFile(), 1);
  EXPECT_EQ(qxFindNextQuarantinedFile(), 1);
}

#ifdef _WIN32
TEST_F(EngineHostTest, FileWrittenByAnotherOpenerIsNotRead) {
  Put(other_, GoodSignatures());
  qxSetDATFolder(other_.c_str());
  ASSERT_EQ(qxServerInitialize(), 0);
  const std::string pest = HostEnvironment::folder().WriteFile("busy.exe", PestBody());
  port::File writer;
  ASSERT_TRUE(writer.Open(pest, port::Access::kWrite, port::kShareAll, port::Disposition::kOpenExisting));
  EXPECT_EQ(qxScanSingleFile(pest.c_str()), nullptr);
  writer.Close();
  PEST_INFORMATION* info = qxScanSingleFile(pest.c_str());
  EXPECT_NE(info, nullptr);
  qxDeallocatePestInformation(info);
}
#endif

}  // namespace
}  // namespace qx::engine
