/*
 * Tests the pest-information text and its format plan. They check which detail lines are built,
 * how a long text is cut at the buffer without splitting a label, and the exact spans planned,
 * including the highlight up to "Path:" and first-occurrence matching.
 */
#include "memcheck/pest_info_text.h"

#include <gtest/gtest.h>

#include <string>

namespace qx::memcheck {
namespace {

// The engine struct holds char pointers, so the const_casts only let read-only test strings be
// stored. BuildPestInfoText only reads them.
DETAILED_PEST_INFORMATION Details(const char* category, const char* description, const char* author,
                                  const char* release_date) {
  DETAILED_PEST_INFORMATION d{};
  d.pestId = 7;
  d.extraText = const_cast<char*>("");
  d.category = const_cast<char*>(category);
  d.description = const_cast<char*>(description);
  d.author = const_cast<char*>(author);
  d.releaseDate = const_cast<char*>(release_date);
  return d;
}

TEST(PestInfoTextTest, BuildsTheLinesOfTheDetailsThatAreNotEmpty) {
  struct Case {
    const char* category;
    const char* description;
    const char* author;
    const char* release_date;
    const char* expected_tail;
  } cases[] = {
      {"Spyware", "Watches you.", "Acme", "2002-01-02",
       "\nCategory: Spyware\nDescription: Watches you.\nAuthor: Acme\nRelease Date: 2002-01-02"},
      {"Spyware", "Watches you.", "Acme", "", "\nCategory: Spyware\nDescription: Watches you.\nAuthor: Acme"},
      {"", "", "", "", ""},
      {"", "Only this.", "", "", "\nDescription: Only this."},
  };
  // Each case uses the name "Spy.Cam" and differs only in which details are empty, so only the
  // tail after the first line changes.
  for (const Case& c : cases) {
    DETAILED_PEST_INFORMATION d = Details(c.category, c.description, c.author, c.release_date);
    EXPECT_EQ(BuildPestInfoText("Spy.Cam", &d), std::string("Pest Found: Spy.Cam") + c.expected_tail);
  }
  EXPECT_EQ(BuildPestInfoText("Spy.Cam", nullptr), "Pest Found: Spy.Cam");
}

TEST(PestInfoTextTest, ALongTextIsCutToTheBufferWithoutSplittingALabel) {
  // 5000 bytes is more than the 4095 the buffer allows, so the description is cut and no room is
  // left for the "\nAuthor: " label.
  const std::string long_description(5000, 'd');
  DETAILED_PEST_INFORMATION d = Details("Adware", long_description.c_str(), "Acme", "2002-01-02");
  const std::string text = BuildPestInfoText("X", &d);
  EXPECT_EQ(text.size(), kPestInfoTextCapacity - 1);
  EXPECT_EQ(text.find("Author:"), std::string::npos);

  // A description that leaves less room than "\nAuthor: " needs drops the
  // label with its text instead of writing half of it.
  const std::string head = "Pest Found: X\nCategory: Adware\nDescription: ";
  // head plus fits is 4091 bytes. Adding the 9-byte "\nAuthor: " would reach 4100, which is at or
  // above the limit of 4095, so the author line is dropped whole. The empty release date adds
  // nothing.
  const std::string fits(kPestInfoTextCapacity - 1 - head.size() - 4, 'd');
  d = Details("Adware", fits.c_str(), "Acme", "");
  const std::string cut = BuildPestInfoText("X", &d);
  EXPECT_EQ(cut, head + fits);
}

TEST(PestInfoTextTest, PlansLabelsCaseInsensitivelyAndTheHighlightUpToPath) {
  // Lines start at 0 ("pest found:"), 16 ("PATH:"), 27 ("Category:") and
  // 39 ("more info:").
  const std::string text = "pest found: Bad\nPATH: c:\\x\nCategory: A\nmore info: www";
  // "pest found:" is 11 characters, giving 0 to 11. The highlight runs from 11 to "PATH:" at 16.
  // "PATH:" covers 16 to 21, "Category:" (9 characters) covers 27 to 36, and "more info:" (10
  // characters) covers 39 to 49.
  const auto spans = PlanPestInfoFormat(text);
  const std::vector<PestInfoSpan> expected = {
      {0, 11, PestInfoSpanKind::kLabel},
      {11, 16, PestInfoSpanKind::kHighlight},
      {16, 21, PestInfoSpanKind::kLabel},
      {27, 36, PestInfoSpanKind::kLabel},
      {39, 49, PestInfoSpanKind::kLabel},
  };
  EXPECT_EQ(spans, expected);
}

TEST(PestInfoTextTest, WithoutPathThereIsNoHighlightAndOnlyFirstOccurrencesCount) {
  DETAILED_PEST_INFORMATION d =
      Details("Keylogger", "Author: nobody. More Info: see the site.", "Acme", "2002-03-14");
  // The description holds "Author:" and "More Info:", so those labels are matched inside it before
  // the real author line.
  const std::string text = BuildPestInfoText("Key.Spy", &d);
  const auto spans = PlanPestInfoFormat(text);
  for (const PestInfoSpan& s : spans) EXPECT_EQ(s.kind, PestInfoSpanKind::kLabel);
  // Pest Found, Category, Description, Author (inside the description, its
  // first occurrence), Release Date, More Info.
  ASSERT_EQ(spans.size(), 6u);
  EXPECT_EQ(text.substr(spans[3].start, spans[3].end - spans[3].start), "Author:");
  EXPECT_LT(spans[3].start, text.find("\nAuthor: Acme"));
  EXPECT_EQ(text.substr(spans[5].start, spans[5].end - spans[5].start), "More Info:");
}

}  // namespace
}  // namespace qx::memcheck
