// The main program's actions over real files in a scratch folder, with a
// fake engine and a fake boot-time deletion.
#include "mainprog/main_program.h"

#include <gtest/gtest.h>

#include <map>
#include <fstream>
#include <string>
#include <vector>

#include "common/base/sha256.h"
#include "common/port/file_system.h"
#include "common/port/scratch_folder.h"
#include "mainprog/action_log.h"
#include "mainprog/quarantine_index.h"

namespace qx::mainprog {
namespace {

// Stands in for the engine. Verdicts come from `pests`, keyed by exact path, so a file is a pest
// only at the path it was registered under; a byte-identical copy elsewhere is judged clean until
// it is added.
class FakeJudge : public PestJudge {
 public:
  // When false, Start fails with a reason, which drives the kExitEngineUnavailable cases below.
  bool starts = true;
  std::map<std::string, std::string> pests;  // path -> pest name
  // KnowsPest answers from this list. By default it lacks kHeuristicKeyloggerName, so the database
  // does not know the detector's name and a hand-over under it can be acted on; the confirmation
  // test adds the name to see it refused.
  std::vector<std::string> known_names = {"Trojan.SamplePest"};
  // Counts Judge calls, so a test can show that a file already gone is never sent to the engine.
  int judged = 0;

  bool Start(std::string* problem) override {
    if (!starts) *problem = "QXFILE.DAT cannot be found";
    return starts;
  }
  Verdict Judge(const std::string& path, std::string* pest_name) override {
    ++judged;
    const auto it = pests.find(path);
    // An unregistered path is clean and `pest_name` is left untouched.
    if (it == pests.end()) return Verdict::kClean;
    *pest_name = it->second;
    return Verdict::kPest;
  }
  bool KnowsPest(const std::string& name) override {
    for (const std::string& known : known_names) {
      if (known == name) return true;
    }
    return false;
  }
  bool Scan(const std::string& path, const std::function<void(const std::string&, const std::string&)>& found,
            const std::function<void(const std::string&, const std::string&)>&) override {
    for (const auto& [pest_path, name] : pests) {
      // rfind with position 0 only matches at the start, so this is a prefix test: scanning the
      // scratch folder reports every registered pest path beneath it. The `unexamined` callback is
      // never called.
      if (pest_path.rfind(path, 0) == 0) found(pest_path, name);
    }
    return true;
  }
};

// Each test gets a fresh scratch folder, a data folder named "suite" inside it, and one 3017-byte
// file registered as Trojan.SamplePest.
class MainProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.data_folder = scratch_.MakeFolder("suite");
    env_.judge = &judge_;
    // A path equal to `in_use_` plays a locked file: it is recorded and reported as scheduled, and
    // the file stays on disk. Any other path goes to the real RemoveFile with no schedule
    // function.
    env_.remove = [this](const std::string& path) {
      if (in_use_ == path) {
        scheduled_.push_back(path);
        return RemoveOutcome::kScheduled;
      }
      return RemoveFile(path, nullptr);
    };
    // Collects every console line, so tests can check both what was said and that a hand-over said
    // nothing.
    env_.say = [this](const std::string& line) { said_ += line + "\n"; };
    // A fixed clock lets log lines, index times and the report file name be matched exactly.
    env_.now = [] { return std::string("2024-05-01T12:30:00Z"); };
    // The explicit length keeps the embedded NUL: 14 text characters plus 3 bytes give 17, and
    // with 3000 'p' the file is 3017 bytes, the size the listing shows.
    pest_bytes_ = std::string("MZ pest bytes \x00\x01\x02", 17) + std::string(3000, 'p');
    pest_ = scratch_.WriteFile("pest.exe", pest_bytes_);
    judge_.pests[pest_] = "Trojan.SamplePest";
  }

  // Only the first word is marked quoted, and only when `first_quoted` is set. Hand-overs lead
  // with a path; commands such as /ListQuarantine pass false. A parse failure is reported, but the
  // command still runs.
  int Run(const std::vector<std::string>& words, bool first_quoted = true) {
    std::vector<Argument> arguments;
    for (size_t i = 0; i < words.size(); ++i) arguments.push_back({words[i], i == 0 && first_quoted});
    Command command;
    std::string error;
    EXPECT_TRUE(ParseArguments(arguments, &command, &error)) << error;
    return RunCommand(command, env_);
  }
  // An empty `action` or `pest` leaves that switch out, so "" as pest hands over with no name and
  // "" as action gives a bare hand-over.
  int HandOver(const std::string& path, const std::string& action, const std::string& pest = "Trojan.SamplePest") {
    std::vector<std::string> words = {path, "/NoSound", "/NoLogAfter", "/NoPause"};
    if (!action.empty()) words.push_back(action);
    if (!pest.empty()) words.push_back("/Pest=" + pest);
    return Run(words);
  }

  std::string Quarantine() const { return env_.data_folder + port::kPathSeparator + "Quarantine"; }
  QuarantineIndex Index() const {
    QuarantineIndex index;
    // A failed load is reported, and the test goes on with whatever the index holds.
    EXPECT_EQ(LoadIndexFile(Quarantine() + port::kPathSeparator + kIndexFileName, &index), IndexFileResult::kOk);
    return index;
  }
  std::vector<std::string> LogLines() const {
    const std::string text = port::ScratchFolder::ReadFile(env_.data_folder + port::kPathSeparator + "logs" +
                                                           port::kPathSeparator + kLogFileName);
    std::vector<std::string> lines;
    // The split relies on every log line, including the last, ending in CRLF.
    for (size_t start = 0; start < text.size();) {
      const size_t end = text.find("\r\n", start);
      lines.push_back(text.substr(start, end - start));
      start = end + 2;
    }
    return lines;
  }
  static bool Exists(const std::string& path) {
    port::PathAttributes attributes;
    // A path counts as present when its attributes can be read.
    return port::GetPathAttributes(path, &attributes);
  }

  port::ScratchFolder scratch_{"mainprog"};
  FakeJudge judge_;
  Environment env_;
  std::string pest_bytes_;
  std::string pest_;
  // The path the fake removal treats as in use; empty means none.
  std::string in_use_;
  std::vector<std::string> scheduled_;
  std::string said_;
};

TEST_F(MainProgramTest, QuarantineListRestoreRoundTrip) {
  ASSERT_EQ(HandOver(pest_, "/Quarantine"), kExitDone);
  EXPECT_FALSE(Exists(pest_)) << "moved out of its place";
  QuarantineIndex index = Index();
  ASSERT_EQ(index.entries.size(), 1u);
  const QuarantineEntry entry = index.entries[0];
  EXPECT_EQ(entry.id, 1u);
  EXPECT_EQ(entry.original_path, pest_);
  EXPECT_EQ(entry.pest_name, "Trojan.SamplePest");
  EXPECT_EQ(entry.size, pest_bytes_.size());
  EXPECT_EQ(entry.digest, Sha256Of(pest_bytes_.data(), pest_bytes_.size()));
  EXPECT_EQ(entry.time, "2024-05-01T12:30:00Z");
  const std::string stored = port::ScratchFolder::ReadFile(Quarantine() + port::kPathSeparator + entry.stored_name);
  EXPECT_EQ(stored.find(pest_bytes_.substr(0, 17)), std::string::npos) << "not stored in the clear";
  ASSERT_EQ(LogLines().size(), 1u);
  // The log line must start with this prefix; anything after "entry 1" is allowed.
  EXPECT_EQ(LogLines()[0].rfind("2024-05-01T12:30:00Z\tQUARANTINE\tdone\tTrojan.SamplePest\t" + pest_ + "\tentry 1", 0),
            0u)
      << LogLines()[0];
  EXPECT_TRUE(said_.empty()) << "a hand-over with /NoPause is silent";

  ASSERT_EQ(Run({"/ListQuarantine"}, false), kExitDone);
  // A listing line gives the id, the time, the size (3017 bytes here), the pest name and the
  // original path.
  EXPECT_NE(said_.find("1  2024-05-01T12:30:00Z  3017 bytes  Trojan.SamplePest  " + pest_), std::string::npos)
      << said_;
  EXPECT_NE(said_.find(Sha256Hex(entry.digest)), std::string::npos);

  ASSERT_EQ(Run({"/Restore", "1"}, false), kExitDone);
  EXPECT_EQ(port::ScratchFolder::ReadFile(pest_), pest_bytes_);
  EXPECT_TRUE(Index().entries.empty());
  EXPECT_FALSE(Exists(Quarantine() + port::kPathSeparator + entry.stored_name));
  // The restore removed the entry, so the same number is no longer found.
  EXPECT_EQ(Run({"/Restore", "1"}, false), kExitNoSuchEntry);
}

TEST_F(MainProgramTest, RestoreRefusesToOverwriteWithoutForce) {
  ASSERT_EQ(HandOver(pest_, "/Quarantine"), kExitDone);
  scratch_.WriteFile("pest.exe", "a new file here");
  // The restore is refused and the new file and the index entry are left as they were.
  EXPECT_EQ(Run({"/Restore", "1"}, false), kExitTargetExists);
  EXPECT_EQ(port::ScratchFolder::ReadFile(pest_), "a new file here");
  EXPECT_EQ(Index().entries.size(), 1u) << "the entry stays";

  const std::string folder = scratch_.MakeFolder("elsewhere");
  // /To with a folder restores under the original file name and removes the entry, which frees
  // number 1.
  ASSERT_EQ(Run({"/Restore", "1", "/To", folder}, false), kExitDone) << "into a folder under the original name";
  EXPECT_EQ(port::ScratchFolder::ReadFile(folder + port::kPathSeparator + "pest.exe"), pest_bytes_);

  judge_.pests.erase(pest_);
  // With the pest unregistered, the new file at that path is clean, so nothing is done.
  ASSERT_EQ(HandOver(pest_, "/Quarantine", ""), kExitUnconfirmed) << "the new file is no pest";
  const std::string copy = scratch_.WriteFile("copy.exe", pest_bytes_);
  judge_.pests[copy] = "Trojan.SamplePest";
  ASSERT_EQ(HandOver(copy, "/Quarantine"), kExitDone);
  // The only entry gets the lowest free number, 1 again.
  const uint32_t id = Index().entries.at(0).id;
  EXPECT_EQ(id, 1u) << "the number is free again once its entry is gone";
  scratch_.WriteFile("copy.exe", "other");
  // /Force lets the restore overwrite the existing copy.exe.
  EXPECT_EQ(Run({"/Restore", std::to_string(id), "/Force"}, false), kExitDone);
  EXPECT_EQ(port::ScratchFolder::ReadFile(copy), pest_bytes_);
}

TEST_F(MainProgramTest, DamagedQuarantineIsNeverRestored) {
  ASSERT_EQ(HandOver(pest_, "/Quarantine"), kExitDone);
  const std::string stored = Quarantine() + port::kPathSeparator + Index().entries.at(0).stored_name;
  std::string bytes = port::ScratchFolder::ReadFile(stored);
  // Flipping one bit keeps the size the same, so only the digest comparison can catch the damage.
  bytes[bytes.size() - 1] ^= 0x40;
  std::ofstream(stored, std::ios::binary | std::ios::trunc) << bytes;
  EXPECT_EQ(Run({"/Restore", "1"}, false), kExitDamaged);
  // The damaged bytes are not written back to the original place.
  EXPECT_FALSE(Exists(pest_));
  EXPECT_EQ(Index().entries.size(), 1u);
  // Purge still removes a damaged entry and its stored file.
  EXPECT_EQ(Run({"/Purge", "1"}, false), kExitDone);
  EXPECT_TRUE(Index().entries.empty());
  EXPECT_FALSE(Exists(stored));
  EXPECT_EQ(Run({"/Purge", "1"}, false), kExitNoSuchEntry);
}

// The keylogger detector copies the module into the quarantine folder under
// its own name, schedules it for deletion and hands it over: one entry, no
// plain copy left beside it, the original scheduled again.
TEST_F(MainProgramTest, DetectorHandOverGivesOneEntry) {
  const std::string hook = scratch_.WriteFile("hook.dll", "hook module bytes");
  ASSERT_TRUE(port::CreateFolder(Quarantine()));
  const std::string plain_copy = Quarantine() + port::kPathSeparator + "hook.dll";
  const std::string numbered_copy = Quarantine() + port::kPathSeparator + "hook (2).dll";
  const std::string other = Quarantine() + port::kPathSeparator + "hook (3).dll";
  // The plain and numbered copies hold the same bytes as the module; "hook (3).dll" holds
  // different bytes.
  std::ofstream(plain_copy, std::ios::binary) << "hook module bytes";
  std::ofstream(numbered_copy, std::ios::binary) << "hook module bytes";
  std::ofstream(other, std::ios::binary) << "another hook module";
  // Removal of the module is always scheduled, so the original stays on disk for the second round.
  in_use_ = hook;
  // The engine calls the module clean and the database does not know the detector's name, so both
  // rounds are acted on; the second finds the bytes already quarantined.
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(HandOver(hook, "/Quarantine", kHeuristicKeyloggerName), kExitDone) << round;
  }
  ASSERT_EQ(Index().entries.size(), 1u);
  EXPECT_EQ(Index().entries[0].pest_name, kHeuristicKeyloggerName);
  EXPECT_FALSE(Exists(plain_copy));
  EXPECT_FALSE(Exists(numbered_copy));
  EXPECT_TRUE(Exists(other)) << "other bytes are not ours to remove";
  EXPECT_EQ(scheduled_, std::vector<std::string>({hook, hook}));
  const std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("\tQUARANTINE\tscheduled\t"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("already in the quarantine as entry 1"), std::string::npos) << lines[1];
}

TEST_F(MainProgramTest, NothingIsDoneToAFileTheEngineDoesNotConfirm) {
  struct Case {
    const char* what;
    std::string pest;
    // When false, the engine calls the file clean.
    bool engine_knows;  // the engine identifies the file (as "Trojan.SamplePest")
    bool starts;
    int expected;
  };
  const Case cases[] = {
      {"no pest in the file", "Trojan.SamplePest", false, true, kExitUnconfirmed},
      {"another pest than handed", "Worm.Other", true, true, kExitUnconfirmed},
      {"no name and no pest", "", false, true, kExitUnconfirmed},
      {"detector name the database knows", kHeuristicKeyloggerName, false, true, kExitUnconfirmed},
      {"engine unavailable", "Trojan.SamplePest", true, false, kExitEngineUnavailable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The fake is reset for each case, so a case only sees its own registration and start result.
    judge_.pests.clear();
    if (c.engine_knows) judge_.pests[pest_] = "Trojan.SamplePest";
    judge_.starts = c.starts;
    judge_.known_names = {"Trojan.SamplePest", kHeuristicKeyloggerName};
    for (const char* action : {"/Delete", "/Quarantine"}) {
      EXPECT_EQ(HandOver(pest_, action, c.pest), c.expected) << action;
      EXPECT_EQ(port::ScratchFolder::ReadFile(pest_), pest_bytes_);
      // Even when the engine cannot start, the refusal is logged as unconfirmed.
      EXPECT_NE(LogLines().back().find("\tunconfirmed\t"), std::string::npos) << LogLines().back();
    }
  }
  EXPECT_TRUE(Index().entries.empty());
}

TEST_F(MainProgramTest, DeleteIgnoreAndGoneFiles) {
  // The file stays in place and only the fake schedule records it.
  in_use_ = pest_;
  EXPECT_EQ(HandOver(pest_, "/Delete"), kExitDone);
  EXPECT_EQ(scheduled_, std::vector<std::string>({pest_}));
  EXPECT_NE(LogLines().back().find("\tDELETE\tscheduled\t"), std::string::npos);
  in_use_.clear();
  EXPECT_EQ(HandOver(pest_, "/Delete"), kExitDone);
  EXPECT_FALSE(Exists(pest_));
  EXPECT_NE(LogLines().back().find("\tDELETE\tdone\t"), std::string::npos);

  // The memory scanner deleted it itself before the hand-over.
  const int judged = judge_.judged;
  EXPECT_EQ(HandOver(pest_, "/Delete"), kExitDone);
  EXPECT_NE(LogLines().back().find("\tDELETE\tgone\t"), std::string::npos);
  EXPECT_EQ(HandOver(pest_, "/Quarantine"), kExitDone);
  EXPECT_NE(LogLines().back().find("\tQUARANTINE\tgone\t"), std::string::npos);
  EXPECT_EQ(judge_.judged, judged) << "nothing to confirm";

  const std::string kept = scratch_.WriteFile("kept.exe", "kept");
  EXPECT_EQ(HandOver(kept, "/Ignore"), kExitDone);
  // With no action switch, the hand-over is logged as HANDOVER and the file is left alone.
  EXPECT_EQ(HandOver(kept, ""), kExitDone);
  EXPECT_EQ(port::ScratchFolder::ReadFile(kept), "kept");
  const std::vector<std::string> lines = LogLines();
  EXPECT_NE(lines[lines.size() - 2].find("\tIGNORE\tdone\t"), std::string::npos);
  EXPECT_NE(lines.back().find("\tHANDOVER\tdone\t"), std::string::npos);
  // Ignore wins over the others: the least harmful.
  EXPECT_EQ(Run({kept, "/Delete", "/Ignore", "/Quarantine"}), kExitDone);
  EXPECT_EQ(port::ScratchFolder::ReadFile(kept), "kept");
  EXPECT_NE(LogLines().back().find("conflicting"), std::string::npos);
}

TEST_F(MainProgramTest, MailReportIsWrittenAndNotSent) {
  // Without /NoLogAfter the run writes two log lines: the action, then the mail report.
  ASSERT_EQ(Run({pest_, "/NoPause", "/Quarantine", "/emailto=ann@example.org", "/Pest=Trojan.SamplePest"}),
            kExitDone);
  const std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find("\tMAIL\tunsent\t"), std::string::npos);
  EXPECT_NE(lines[1].find("no mail transport is configured"), std::string::npos);
  // The report name is the fixed time with the colons turned into hyphens.
  const std::string report = port::ScratchFolder::ReadFile(env_.data_folder + port::kPathSeparator + "Reports" +
                                                           port::kPathSeparator + "report-2024-05-01T12-30-00Z.txt");
  EXPECT_NE(report.find("To: ann@example.org"), std::string::npos) << report;
  EXPECT_NE(report.find("Action: QUARANTINE done"), std::string::npos) << report;
}

TEST_F(MainProgramTest, ScanReportsAndActsOnNothing) {
  // Finding pests exits with 1; the found file is left untouched.
  EXPECT_EQ(Run({"/Scan", scratch_.path()}, false), kExitPestsFound);
  EXPECT_NE(said_.find(pest_ + ": Trojan.SamplePest FOUND"), std::string::npos) << said_;
  EXPECT_EQ(port::ScratchFolder::ReadFile(pest_), pest_bytes_);
  judge_.pests.clear();
  EXPECT_EQ(Run({"/Scan", scratch_.path()}, false), kExitDone);
  judge_.starts = false;
  // A failed engine start ends the scan with kExitEngineUnavailable.
  EXPECT_EQ(Run({"/Scan", scratch_.path()}, false), kExitEngineUnavailable);
}

}  // namespace
}  // namespace qx::mainprog
