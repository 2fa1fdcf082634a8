// The text of the pest-information dialog and where its formatting goes:
// the "Pest Found:" line and the details that follow it, and the spans the
// dialog paints as labels (maroon italic) and as the highlighted part
// (bold red). Portable, so that the rules are tested natively; the Win32
// dialog only applies the spans to its rich edit control.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "common/engine_api.h"

namespace qx::memcheck {

// The dialog builds its text in a buffer of this many bytes (terminator
// included).
constexpr size_t kPestInfoTextCapacity = 4096;

// "Pest Found: <name>", then for each non-empty detail in order
// "\nCategory: ", "\nDescription: ", "\nAuthor: ", "\nRelease Date: " and the
// text. details may be null (the first line alone). A text that would not
// fit the buffer is cut to kPestInfoTextCapacity - 1 bytes; a cut never
// splits a label, so the labels present are whole.
std::string BuildPestInfoText(const char* pest_name, const DETAILED_PEST_INFORMATION* details);

enum class PestInfoSpanKind {
  kLabel,      // font "Verdana", maroon, italic
  kHighlight,  // font "Verdana", red, bold
};

struct PestInfoSpan {
  size_t start;  // character position in the text
  size_t end;    // one past the last character
  PestInfoSpanKind kind;
  bool operator==(const PestInfoSpan& o) const { return start == o.start && end == o.end && kind == o.kind; }
};

// The labels every text may hold, found by their first occurrence.
extern const char* const kPestInfoLabels[];

// The spans to paint over the whole-text format (Verdana, navy), in the
// order they are to be applied:
//   1. "Pest Found:" (first occurrence, case ignored) as a label;
//   2. if "Path:" occurs: the part from just after "Pest Found:" (position 0
//      when that label is missing) to the start of "Path:" highlighted, then
//      "Path:" as a label;
//   3. each of "PVT:", "Category:", "Description:", "Author:",
//      "Release Date:", "More Info:" that occurs, as a label.
std::vector<PestInfoSpan> PlanPestInfoFormat(const std::string& text);

}  // namespace qx::memcheck
