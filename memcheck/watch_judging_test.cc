/*
 * Tests the judging step against fake host and action services. Each test judges one entry with
 * JudgeEntry, or a table with JudgeEntries, and then checks three things: the fake actions' log of
 * steps, the host's engine and exclusion counters, and whether the JudgedList holds the process
 * afterwards. The fixture's host knows one pest image. Most table-driven tests build a fresh
 * FakeHost, FakeActions and JudgedList per case, so no log entry or judged record carries over
 * between cases. The expected log strings spell out each step with its arguments, which checks the
 * order of clean, terminate, notify and launch exactly.
 */
#include "memcheck/watch_judging.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "memcheck/fake_watch_services.h"

namespace qx::memcheck {
namespace {

using testing::FakeActions;
using testing::FakeHost;

// Memory checksum the host maps to a pest name, so any entry carrying it is a hit in Fpi2.
constexpr uint32_t kPestImage = 0xAB12CD34;
// Memory checksum the host has no pest for, so an entry carrying it is judged clean on its first
// call.
constexpr uint32_t kCleanImage = 0x11111111;
// Creation time given to every judged entry; the JudgedList matches on it together with id and
// path, so Contains must be asked with the same value.
constexpr uint64_t kCreated = 0x01D9000000000001ull;

// The two file checksums are derived from the id (id 7 gives 0x1007 and 0x2007), so tests can
// check that the engine and the alert receive this entry's own values. reserved_checksum is left
// as constructed, and the clean-process test expects that to equal kNoChecksum.
ProcessEntry Entry(uint32_t id, const char* name, uint32_t memory) {
  ProcessEntry e;
  e.process_id = id;
  e.memory_checksum = memory;
  e.file_checksum = 0x1000 + id;
  e.second_file_checksum = 0x2000 + id;
  e.base_name = name;
  e.path = std::string("C:\\bin\\") + name;
  return e;
}

// Every field of two entries, texts whole.
void ExpectSameEntry(const ProcessEntry& a, const ProcessEntry& b) {
  EXPECT_EQ(a.process_id, b.process_id);
  EXPECT_EQ(a.reserved_checksum, b.reserved_checksum);
  EXPECT_EQ(a.memory_checksum, b.memory_checksum);
  EXPECT_EQ(a.file_checksum, b.file_checksum);
  EXPECT_EQ(a.second_file_checksum, b.second_file_checksum);
  EXPECT_EQ(a.base_name, b.base_name);
  EXPECT_EQ(a.path, b.path);
}

// Shared host, actions and judged list for the tests that use Judge; the extra arguments end in a
// space, which every expected launch string carries unchanged.
class WatchJudgingTest : public ::testing::Test {
 protected:
  WatchJudgingTest() {
    host_.pests[kPestImage] = "Trojan.Sample";
    std::strcpy(actions_.settings.extra_arguments, "/x ");
  }
  // Uses the fixture's state and kCreated, so a repeated call sees what earlier calls stored in
  // the judged list.
  void Judge(const ProcessEntry& e) { JudgeEntry(e, kCreated, judged_, host_, actions_); }

  FakeHost host_;
  FakeActions actions_;
  JudgedList judged_;
  // A pest with id 7; the expected terminate and launch strings are built from this id and path.
  const ProcessEntry pest_ = Entry(7, "pest.exe", kPestImage);
};

// Every answer of the alert, with the settings as stored: what is done, in
// order, and whether the process counts as judged afterwards.
TEST_F(WatchJudgingTest, AlertAnswersDecideWhatIsDone) {
  // Per case: the alert answer, the stored remove setting, the count the fake's cleaning reports,
  // the expected log, and whether the process ends judged and excluded.
  struct Case {
    const char* what;
    int32_t answer;
    uint8_t stored_remove;
    int32_t references;
    std::vector<std::string> log;
    bool judged;
    bool excluded;
    bool cannot_store = false;  // the exclusion list cannot hold the path
  };
  // With No or Ignore Forever, AskAndAct clears remove, quarantine and email and sets ignore
  // before launching, whatever was stored, so this one string serves both stored remove values.
  const std::string launch_ignored = "launch C:\\bin\\pest.exe auto=0 remove=0 quarantine=0 email=0 ignore=1 extra=/x ";
  const std::string launch_plain = "launch C:\\bin\\pest.exe auto=0 remove=0 quarantine=1 email=1 ignore=0 extra=/x ";
  // When acting, the settings go to the launch as stored, except that remove becomes 1 when the
  // answer was Yes and Delete or remove was already stored.
  const std::string launch_remove = "launch C:\\bin\\pest.exe auto=0 remove=1 quarantine=1 email=1 ignore=0 extra=/x ";
  const std::string clean = "clean C:\\bin\\pest.exe";
  // A reference count of 0 gives no "removed" step, because the count is shown only when above
  // zero. The counts set for No and Ignore Forever never appear, since nothing is cleaned there.
  // Answers 4 and -1 fall to the default branch, which acts without deleting.
  const Case kCases[] = {
      {"No", kAlertNo, 0, 2, {"alert", "notify delete=0 acted=0", launch_ignored}, true, false},
      {"No with delete stored", kAlertNo, 1, 2, {"alert", "notify delete=0 acted=0", launch_ignored}, true, false},
      {"Yes",
       kAlertYes,
       0,
       0,
       {"alert", clean, "terminate 7 C:\\bin\\pest.exe delete=0", clean, "notify delete=0 acted=1", launch_plain},
       false,
       false},
      {"Yes, references removed",
       kAlertYes,
       0,
       3,
       {"alert", clean, "terminate 7 C:\\bin\\pest.exe delete=0", clean, "removed 3", "notify delete=0 acted=1",
        launch_plain},
       false,
       false},
      {"Yes with delete stored: the file goes although the box was not checked",
       kAlertYes,
       1,
       0,
       {"alert", clean, "terminate 7 C:\\bin\\pest.exe delete=1", clean, "notify delete=1 acted=1", launch_remove},
       false,
       false},
      {"Yes and delete",
       kAlertYesAndDelete,
       0,
       1,
       {"alert", clean, "terminate 7 C:\\bin\\pest.exe delete=1", clean, "removed 1", "notify delete=1 acted=1",
        launch_remove},
       false,
       false},
      {"Ignore Forever", kAlertIgnoreForever, 0, 2, {"alert", "notify delete=0 acted=0", launch_ignored}, true, true},
      // Nothing is stored in another form: the user is told, and the process
      // is left alone for this run only.
      {"Ignore Forever, path the list cannot hold",
       kAlertIgnoreForever,
       0,
       2,
       {"alert", "cannot exclude C:\\bin\\pest.exe", "notify delete=0 acted=0", launch_ignored},
       true,
       false,
       true},
      {"dialog failed",
       4,
       0,
       0,
       {"alert", clean, "terminate 7 C:\\bin\\pest.exe delete=0", clean, "notify delete=0 acted=1", launch_plain},
       false,
       false},
      {"dialog failed (-1)",
       -1,
       0,
       0,
       {"alert", clean, "terminate 7 C:\\bin\\pest.exe delete=0", clean, "notify delete=0 acted=1", launch_plain},
       false,
       false},
  };
  // Each case gets a fresh host, actions and list, so logs, exclusions and judged records start
  // empty.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    FakeHost host;
    host.pests[kPestImage] = "Trojan.Sample";
    FakeActions actions;
    // Makes AddExclusion fail. That must lead to ShowCannotExclude, leave added_exclusions empty,
    // and still insert the process into the judged list for this run.
    host.excluding_fails = c.cannot_store;
    actions.answer = c.answer;
    actions.references = c.references;
    actions.settings.remove = c.stored_remove;
    actions.settings.quarantine = 1;
    actions.settings.email = 1;
    std::strcpy(actions.settings.extra_arguments, "/x ");
    JudgedList judged;
    JudgeEntry(pest_, kCreated, judged, host, actions);
    EXPECT_EQ(actions.log, c.log);
    // Every answer, acting or not, ends in exactly one launch carrying the engine's pest name.
    EXPECT_EQ(actions.launched_names, std::vector<std::string>{"Trojan.Sample"});
    // Yes, Yes and Delete and the default branch leave the process unjudged, so a later pass meets
    // it again; No and both Ignore Forever cases insert it.
    EXPECT_EQ(judged.Contains(pest_, kCreated), c.judged);
    EXPECT_EQ(host.added_exclusions, c.excluded ? std::vector<std::string>{pest_.path} : std::vector<std::string>{});
  }
}

// ActAutomatically inserts the process before acting, so the second JudgeEntry on the same entry
// returns at Contains and adds nothing to the log.
TEST_F(WatchJudgingTest, AutomaticModeActsWithoutAskingAndJudges) {
  struct Case {
    const char* what;
    uint8_t remove, ignore;
    bool deletion_fails;
    std::vector<std::string> log;
  };
  const Case kCases[] = {
      {"act",
       0,
       0,
       false,
       {"clean C:\\bin\\pest.exe", "terminate 7 C:\\bin\\pest.exe delete=0", "clean C:\\bin\\pest.exe", "notify delete=0 acted=1",
        "launch C:\\bin\\pest.exe auto=1 remove=0 quarantine=0 email=0 ignore=0 extra=/x "}},
      {"act and delete",
       1,
       0,
       false,
       {"clean C:\\bin\\pest.exe", "terminate 7 C:\\bin\\pest.exe delete=1", "clean C:\\bin\\pest.exe", "notify delete=1 acted=1",
        "launch C:\\bin\\pest.exe auto=1 remove=1 quarantine=0 email=0 ignore=0 extra=/x "}},
      // The notification reports the deletion done, not the one asked for.
      {"act, the file cannot be deleted",
       1,
       0,
       true,
       {"clean C:\\bin\\pest.exe", "terminate 7 C:\\bin\\pest.exe delete=1", "clean C:\\bin\\pest.exe", "notify delete=0 acted=1",
        "launch C:\\bin\\pest.exe auto=1 remove=1 quarantine=0 email=0 ignore=0 extra=/x "}},
      // With ignore the process keeps running; the main program still starts.
      {"ignore",
       0,
       1,
       false,
       {"notify delete=0 acted=0", "launch C:\\bin\\pest.exe auto=1 remove=0 quarantine=0 email=0 ignore=1 extra=/x "}},
      // /Auto /Ignore /Delete: nothing is deleted, and the notification says so.
      {"ignore with delete set",
       1,
       1,
       false,
       {"notify delete=0 acted=0", "launch C:\\bin\\pest.exe auto=1 remove=1 quarantine=0 email=0 ignore=1 extra=/x "}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    FakeActions actions;
    // Automatic mode passes no counter to CleanAndTerminate and never shows the count, so no
    // "removed" step appears although the fake reports 4.
    actions.references = 4;  // not shown in automatic mode
    actions.settings.interactive = 0;
    actions.settings.automatic = 1;
    actions.settings.remove = c.remove;
    actions.settings.ignore = c.ignore;
    // The terminate outcome then reports no deletion, so the notification says delete=0 while the
    // launch still carries the stored remove=1.
    actions.deletion_fails = c.deletion_fails;
    std::strcpy(actions.settings.extra_arguments, "/x ");
    JudgedList judged;
    JudgeEntry(pest_, kCreated, judged, host_, actions);
    EXPECT_EQ(actions.log, c.log);
    EXPECT_TRUE(actions.alerts.empty());
    EXPECT_TRUE(judged.Contains(pest_, kCreated));
    JudgeEntry(pest_, kCreated, judged, host_, actions);  // judged: not handled again
    EXPECT_EQ(actions.log.size(), c.log.size());
  }
}

// A running program's own file cannot be deleted: once the process has
// ended, the references are cleared again and the count shown includes what
// went only then. A process that was not ended gets no second cleaning.
TEST_F(WatchJudgingTest, ReferencesThatOnlyGoOnceTheProcessEndedAreClearedAfterIt) {
  // A process reported gone gives an outcome that is not ended, so CleanAndTerminate skips the
  // second cleaning: 2 references over one cleaning. An ended process adds the 1 found afterwards:
  // 2 + 1 = 3 over two cleanings.
  for (bool gone : {false, true}) {
    SCOPED_TRACE(gone ? "process gone" : "process ended");
    FakeActions actions;
    actions.answer = kAlertYes;
    actions.references = 2;
    actions.references_after_end = 1;  // its own file in a Startup folder
    actions.process_gone = gone;
    JudgedList judged;
    JudgeEntry(pest_, kCreated, judged, host_, actions);
    EXPECT_EQ(actions.cleanings, gone ? 1 : 2);
    EXPECT_NE(std::find(actions.log.begin(), actions.log.end(), gone ? "removed 2" : "removed 3"), actions.log.end());
  }
}

// The terminate step is told the judged process's creation time, so that
// it ends only that process and not a later one that got its id while the
// alert was open; when it ended nothing the notification says so.
TEST_F(WatchJudgingTest, TheTerminateStepIsToldWhichProcessWasJudged) {
  // Both modes reach CleanAndTerminate, which passes kCreated to the terminate step. With the
  // process gone the outcome is not ended, and the notification reports acted=0.
  for (bool automatic : {false, true}) {
    SCOPED_TRACE(automatic ? "automatic" : "asked");
    FakeActions actions;
    actions.answer = kAlertYes;
    actions.settings.automatic = automatic ? 1 : 0;
    actions.settings.interactive = automatic ? 0 : 1;
    actions.process_gone = true;
    JudgedList judged;
    JudgeEntry(pest_, kCreated, judged, host_, actions);
    EXPECT_EQ(actions.terminated_creation_times, std::vector<uint64_t>{kCreated});
    EXPECT_NE(std::find(actions.log.begin(), actions.log.end(), "notify delete=0 acted=0"), actions.log.end());
  }
}

// A clean verdict inserts the entry, so the second Judge returns at Contains before Fpi2. Settings
// are read only after a hit, so none are read here.
TEST_F(WatchJudgingTest, CleanProcessesAreJudgedOnceAndNeverAskedAgain) {
  const ProcessEntry clean = Entry(3, "clean.exe", kCleanImage);
  Judge(clean);
  Judge(clean);
  EXPECT_EQ(host_.fpi2_calls, 1);
  EXPECT_TRUE(judged_.Contains(clean, kCreated));
  EXPECT_EQ(host_.last_file_checksum, clean.file_checksum);
  EXPECT_EQ(host_.last_second, clean.second_file_checksum);
  // The reserved checksum reaches the engine unchanged from the entry.
  EXPECT_EQ(host_.last_reserved, kNoChecksum);
  EXPECT_EQ(actions_.settings_reads, 0);
}

// The exclusion check comes before the engine and stores nothing in the judged list, so every call
// checks again and the list stays empty.
TEST_F(WatchJudgingTest, ExcludedFilesNeverReachTheEngine) {
  host_.excluded.insert(pest_.path);
  Judge(pest_);
  Judge(pest_);
  EXPECT_EQ(host_.fpi2_calls, 0);
  EXPECT_EQ(host_.exclusion_checks, 2);  // checked on every pass, never judged
  EXPECT_FALSE(judged_.Contains(pest_, kCreated));
  EXPECT_TRUE(actions_.log.empty());
}

// A missing memory checksum returns before Fpi2. Id 0 and an empty base name return after a hit
// but before settings, alert or insert, so they cost one engine call and leave no trace.
TEST_F(WatchJudgingTest, EntriesThatCannotBeJudgedAreSkippedWithoutTrace) {
  struct Case {
    const char* what;
    ProcessEntry entry;
    int fpi2_calls;
  };
  const Case kCases[] = {
      {"no memory checksum", Entry(7, "pest.exe", kNoChecksum), 0},
      {"process id 0", Entry(0, "pest.exe", kPestImage), 1},
      {"empty base name", Entry(7, "", kPestImage), 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    FakeHost host;
    host.pests[kPestImage] = "Trojan.Sample";
    FakeActions actions;
    JudgedList judged;
    JudgeEntry(c.entry, kCreated, judged, host, actions);
    EXPECT_EQ(host.fpi2_calls, c.fpi2_calls);
    EXPECT_TRUE(actions.log.empty());
    EXPECT_EQ(actions.settings_reads, 0);
    EXPECT_FALSE(judged.Contains(c.entry, kCreated));
  }
}

// The alert and the notification are built from one PestAlert, so the detection compares byte for
// byte and the entry field for field.
TEST_F(WatchJudgingTest, AlertCarriesTheDetectionAndTheEntry) {
  actions_.answer = kAlertYes;
  Judge(pest_);
  ASSERT_EQ(actions_.alerts.size(), 1u);
  const PestAlert& alert = actions_.alerts[0];
  EXPECT_EQ(alert.detection.file_checksum, pest_.file_checksum);
  EXPECT_EQ(alert.detection.second_file_checksum, pest_.second_file_checksum);
  EXPECT_STREQ(alert.detection.pest_name, "Trojan.Sample");
  ExpectSameEntry(alert.entry, pest_);
  EXPECT_EQ(alert.record_path, pest_.path);
  ASSERT_EQ(actions_.notifications.size(), 1u);
  EXPECT_EQ(std::memcmp(&actions_.notifications[0].detection, &alert.detection, sizeof(alert.detection)), 0);
  ExpectSameEntry(actions_.notifications[0].entry, alert.entry);
}

// The 8-bit record path is taken at detection: the path itself when it fits
// 255 characters, else (no short form here) nothing; the actions always get
// the whole path.
TEST_F(WatchJudgingTest, TheRecordPathIsWholeOrEmptyNeverCut) {
  // 255 is the longest path the record keeps; 256 and 300 leave the record path empty. The launch
  // line always starts with the whole path.
  for (size_t length : {size_t{255}, size_t{256}, size_t{300}}) {
    SCOPED_TRACE(length);
    ProcessEntry pest = pest_;
    // The prefix "C:\\" is 3 characters, so padding with length minus 3 characters gives a path of
    // exactly length characters.
    pest.path = "C:\\" + std::string(length - 3, 'p');
    FakeActions actions;
    actions.answer = kAlertYes;
    JudgedList judged;
    JudgeEntry(pest, kCreated, judged, host_, actions);
    ASSERT_EQ(actions.notifications.size(), 1u);
    EXPECT_EQ(actions.notifications[0].record_path, length <= 255 ? pest.path : std::string());
    EXPECT_EQ(actions.notifications[0].entry.path, pest.path);
    EXPECT_EQ(actions.log.back().rfind("launch " + pest.path + " ", 0), 0u) << actions.log.back();
  }
}

// Names longer than the record's 63 characters are cut to a prefix there;
// the main program is given the engine's whole name.
TEST_F(WatchJudgingTest, LongPestNamesAreCutInTheRecordOnly) {
  // CopyMatchName copies the engine's whole name field and terminates it at the field's last byte,
  // so a 300-character name reaches the launch as its first 255. The record keeps at most 63
  // characters, so a 64-character name becomes 63 there.
  const std::string name100(100, 'N'), name255(255, 'M'), name300(300, 'L');
  struct Case {
    std::string name;
    std::string in_record;
    std::string launched;
  };
  const Case kCases[] = {
      {std::string(63, 'a'), std::string(63, 'a'), std::string(63, 'a')},
      {std::string(64, 'b'), std::string(63, 'b'), std::string(64, 'b')},
      {name100, name100.substr(0, 63), name100},
      {name255, name255.substr(0, 63), name255},
      {name300, name300.substr(0, 63), name300.substr(0, 255)},  // the engine's field had no terminator
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name.size());
    FakeHost host;
    host.pests[kPestImage] = c.name;
    FakeActions actions;
    actions.answer = kAlertYes;
    JudgedList judged;
    JudgeEntry(pest_, kCreated, judged, host, actions);
    ASSERT_EQ(actions.alerts.size(), 1u);
    EXPECT_EQ(std::string(actions.alerts[0].detection.pest_name), c.in_record);
    EXPECT_EQ(actions.launched_names, std::vector<std::string>{c.launched});
  }
}

// After Yes the process is not inserted, so the second Judge hits again and reads the settings
// again. It now takes the automatic path with ignore, which inserts the process without showing an
// alert.
TEST_F(WatchJudgingTest, SettingsAreReadAfreshAtEveryDetection) {
  actions_.answer = kAlertYes;
  Judge(pest_);
  actions_.settings.automatic = 1;
  actions_.settings.ignore = 1;
  Judge(pest_);  // not judged after Yes: met again, now handled automatically
  EXPECT_EQ(actions_.settings_reads, 2);
  EXPECT_EQ(actions_.alerts.size(), 1u);
  EXPECT_TRUE(judged_.Contains(pest_, kCreated));
}

// Entries are judged in table order: the clean entry and the pest answered No are inserted in that
// order. The third entry lies beyond count 2 and is never judged.
TEST_F(WatchJudgingTest, JudgesTheTableInOrderUpToTheCount) {
  auto table = std::make_unique<ProcessTable>();
  table->entries[0] = Entry(1, "one.exe", kCleanImage);
  table->entries[1] = pest_;
  table->entries[2] = Entry(9, "late.exe", kCleanImage);
  auto details = std::make_unique<PassDetails>();
  actions_.answer = kAlertNo;
  JudgeEntries(*table, *details, 2, judged_, host_, actions_);
  const std::vector<JudgedRecord> order = judged_.Snapshot();
  ASSERT_EQ(order.size(), 2u);
  EXPECT_EQ(order[0].process_id, 1u);
  EXPECT_EQ(order[1].process_id, 7u);
  // The negative count is clamped to 0, so no further engine call follows and fpi2_calls stays at
  // the first call's 2.
  JudgeEntries(*table, *details, -1, judged_, host_, actions_);  // a failed pass judges nothing
  EXPECT_EQ(host_.fpi2_calls, 2);
}

// The count is formatted into a fixed 128-byte buffer, which this sentence fits.
TEST(RemovedReferencesTextTest, NamesTheCount) {
  EXPECT_EQ(RemovedReferencesText(3), "Quellix has removed 3 references to this pest in startup locations.");
}

}  // namespace
}  // namespace qx::memcheck
