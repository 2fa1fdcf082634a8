// The exclusion list shared by several processes: three change the list at
// once while a fourth reloads it the way a folder walk does. Copies of this
// program play the four parts.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "common/port/file_system.h"
#include "common/port/scratch_folder.h"
#include "common/port/system.h"
#include "common/process/test_child_process.h"
#include "engine/exclusion_list.h"

namespace qx::engine {
namespace {

using port::ScratchFolder;
using test_support::ChildProcess;
using test_support::SelfPath;

// Child parts: --change FILE BASE WORKER COUNT, --reload FILE STOP.
constexpr char kChangeFlag[] = "--change";
constexpr char kReloadFlag[] = "--reload";

// Exit codes of the children.
constexpr int kChildOk = 0;
constexpr int kChildSawTampering = 1;
constexpr int kChildChangeFailed = 2;
constexpr int kChildBadArguments = 3;

// Each changer adds this many entries of its own (fewer in the Windows
// build: under wine every file operation is a round trip to its server, and
// a change costs a hundred times what it does natively).
#ifdef _WIN32
constexpr int kEntriesPerChanger = 9;
#else
constexpr int kEntriesPerChanger = 24;
#endif
constexpr int kChangers = 3;
// The reloading child gives up after this long even without the stop file.
constexpr auto kReloadLimit = std::chrono::seconds(60);

std::string EntryPath(const std::string& base, int worker, int k) {
  return base + port::kPathSeparator + "w" + std::to_string(worker) + "_" + std::to_string(k);
}

// A changer adds entry k and, after every third addition, removes the entry
// added just before it: entry k stays unless k % 3 == 1 (and a later entry
// was added).
bool StaysInTheList(int k) { return !(k % 3 == 1 && k + 1 < kEntriesPerChanger); }

// Counts the tamper messages of this process.
std::atomic<int> g_tamper_messages{0};
void CatchMessages() {
  port::SetMessageSink([](const std::string&, const std::string& text, port::MessageIcon) {
    if (text == ExclusionList::kTamperMessage) g_tamper_messages.fetch_add(1);
  });
}

int RunChanger(const std::string& file, const std::string& base, int worker, int count) {
  CatchMessages();
  ExclusionList list;
  list.SetFilePath(file);
  bool all_done = true;
  for (int k = 0; k < count; ++k) {
    all_done = list.Add(EntryPath(base, worker, k)) && all_done;
    if (k % 3 == 2) all_done = list.Remove(EntryPath(base, worker, k - 1)) && all_done;
  }
  if (g_tamper_messages.load() != 0) return kChildSawTampering;
  return all_done ? kChildOk : kChildChangeFailed;
}

int RunReloader(const std::string& file, const std::string& stop) {
  CatchMessages();
  ExclusionList list;
  list.SetFilePath(file);
  const auto give_up = std::chrono::steady_clock::now() + kReloadLimit;
  port::PathAttributes attributes;
  while (!port::GetPathAttributes(stop, &attributes) && std::chrono::steady_clock::now() < give_up) {
    list.Reload();
    list.IsExcluded(file);
  }
  return g_tamper_messages.load() == 0 ? kChildOk : kChildSawTampering;
}

std::vector<std::string> Sorted(std::vector<std::string> entries) {
  std::sort(entries.begin(), entries.end());
  return entries;
}

TEST(ExclusionListProcesses, ChangesFromSeveralProcessesAreAllKeptAndNeverTakenForTampering) {
  ScratchFolder folder("exclusion-processes");
  const std::string file = folder.Child("excluded.dat");
  const std::string stop = folder.Child("stop");
  const std::string base = folder.MakeFolder("entries");

  // A list that is already there: the changes must keep it.
  std::vector<std::string> expected;
  {
    CatchMessages();
    ExclusionList list;
    list.SetFilePath(file);
    const std::string old_entry = base + port::kPathSeparator + "old";
    ASSERT_TRUE(list.Add(old_entry));
    expected.push_back(old_entry);
  }

  ChildProcess reloader;
  ASSERT_TRUE(reloader.Start(SelfPath(), {kReloadFlag, file, stop}));
  std::vector<std::unique_ptr<ChildProcess>> changers;
  for (int worker = 0; worker < kChangers; ++worker) {
    changers.push_back(std::make_unique<ChildProcess>());
    ASSERT_TRUE(changers.back()->Start(
        SelfPath(), {kChangeFlag, file, base, std::to_string(worker), std::to_string(kEntriesPerChanger)}));
    for (int k = 0; k < kEntriesPerChanger; ++k) {
      if (StaysInTheList(k)) expected.push_back(EntryPath(base, worker, k));
    }
  }
  for (int worker = 0; worker < kChangers; ++worker) {
    EXPECT_EQ(changers[worker]->Wait(), kChildOk) << "changer " << worker;
  }
  folder.WriteFile("stop", "");
  EXPECT_EQ(reloader.Wait(), kChildOk) << "the reloading process";

  ExclusionList list;
  list.SetFilePath(file);
  list.Reload();
  EXPECT_EQ(g_tamper_messages.load(), 0);
  EXPECT_EQ(Sorted(list.Entries()), Sorted(expected));
  EXPECT_EQ(Sorted(ParseExclusionLines(ScratchFolder::ReadFile(file))), Sorted(expected));
}

}  // namespace
}  // namespace qx::engine

// A copy of this program started with a part's flag plays that part and
// exits with its result; otherwise the tests run.
int main(int argc, char** argv) {
  using namespace qx::engine;
  if (argc >= 2 && std::string(argv[1]) == kChangeFlag) {
    if (argc != 6) return kChildBadArguments;
    return RunChanger(argv[2], argv[3], std::stoi(argv[4]), std::stoi(argv[5]));
  }
  if (argc >= 2 && std::string(argv[1]) == kReloadFlag) {
    if (argc != 4) return kChildBadArguments;
    return RunReloader(argv[2], argv[3]);
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
