#include "memcheck/pest_info_text.h"

#include <cctype>

namespace qx::memcheck {
namespace {

constexpr char kPestFound[] = "Pest Found:";
constexpr char kPath[] = "Path:";

// Appends prefix and value when value is non-empty and both fit into the
// room left; a detail that does not fit is cut, never its label.
void AppendDetail(std::string* text, const char* prefix, const char* value) {
  if (value == nullptr || value[0] == '\0') return;
  const size_t limit = kPestInfoTextCapacity - 1;
  const std::string label(prefix);
  if (text->size() + label.size() >= limit) return;
  text->append(label);
  const size_t room = limit - text->size();
  const std::string detail(value);
  text->append(detail, 0, detail.size() < room ? detail.size() : room);
}

// First position of needle in text with ASCII case ignored, or npos.
size_t FindIgnoringCase(const std::string& text, const std::string& needle) {
  if (needle.empty() || needle.size() > text.size()) return std::string::npos;
  for (size_t i = 0; i + needle.size() <= text.size(); ++i) {
    size_t k = 0;
    while (k < needle.size() &&
           std::tolower(static_cast<unsigned char>(text[i + k])) ==
               std::tolower(static_cast<unsigned char>(needle[k]))) {
      ++k;
    }
    if (k == needle.size()) return i;
  }
  return std::string::npos;
}

}  // namespace

const char* const kPestInfoLabels[] = {"PVT:", "Category:", "Description:", "Author:", "Release Date:",
                                       "More Info:"};

std::string BuildPestInfoText(const char* pest_name, const DETAILED_PEST_INFORMATION* details) {
  std::string text = "Pest Found: ";
  const std::string name(pest_name != nullptr ? pest_name : "");
  const size_t room = kPestInfoTextCapacity - 1 - text.size();
  text.append(name, 0, name.size() < room ? name.size() : room);
  if (details == nullptr) return text;
  AppendDetail(&text, "\nCategory: ", details->category);
  AppendDetail(&text, "\nDescription: ", details->description);
  AppendDetail(&text, "\nAuthor: ", details->author);
  AppendDetail(&text, "\nRelease Date: ", details->releaseDate);
  return text;
}

std::vector<PestInfoSpan> PlanPestInfoFormat(const std::string& text) {
  std::vector<PestInfoSpan> spans;
  size_t after_pest_found = 0;
  const size_t pest_found = FindIgnoringCase(text, kPestFound);
  if (pest_found != std::string::npos) {
    after_pest_found = pest_found + sizeof(kPestFound) - 1;
    spans.push_back({pest_found, after_pest_found, PestInfoSpanKind::kLabel});
  }
  const size_t path = FindIgnoringCase(text, kPath);
  if (path != std::string::npos) {
    // "Path:" may come before "Pest Found:" only in a name that holds it;
    // then the highlighted part is empty.
    if (path > after_pest_found) spans.push_back({after_pest_found, path, PestInfoSpanKind::kHighlight});
    spans.push_back({path, path + sizeof(kPath) - 1, PestInfoSpanKind::kLabel});
  }
  for (const char* label : kPestInfoLabels) {
    const std::string needle(label);
    const size_t at = FindIgnoringCase(text, needle);
    if (at != std::string::npos) spans.push_back({at, at + needle.size(), PestInfoSpanKind::kLabel});
  }
  return spans;
}

}  // namespace qx::memcheck
