// What qxscan prints: a line per detection (or, with --json, an object per
// scanned object), the errors, and the closing summary with its counts.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace qx::qxscan {

struct PestTexts {
  std::string category;
  std::string description;
  std::string author;
  std::string release_date;
};

struct ScannedObject {
  std::string path;  // display path: archive entries as "archive|entry"
  bool found = false;
  int32_t pest_id = 0;
  uint32_t pvt = 0;
  std::string name;
  bool size_matches = false;
  uint32_t signature_size = 0;
  bool have_texts = false;
  PestTexts texts;
};

enum class OutputFormat { kText, kJson };

class Reporter {
 public:
  Reporter(std::ostream& out, std::ostream& err, OutputFormat format, bool verbose, bool quiet);

  void Object(const ScannedObject& object);
  void Error(const std::string& path, const std::string& message);
  void Summary(double seconds);

  uint64_t files() const { return files_; }
  uint64_t archive_entries() const { return entries_; }
  uint64_t detections() const { return detections_; }
  uint64_t errors() const { return errors_; }
  uint64_t objects() const { return files_ + entries_; }

 private:
  std::ostream& out_;
  std::ostream& err_;
  OutputFormat format_;
  bool verbose_;
  bool quiet_;
  uint64_t files_ = 0;
  uint64_t entries_ = 0;
  uint64_t detections_ = 0;
  uint64_t errors_ = 0;
};

// The text as a JSON string literal, quotes included. Bytes that are not
// valid UTF-8 are written as \u00XX of their Latin-1 reading, so the output
// is always valid JSON.
std::string JsonString(const std::string& text);

}  // namespace qx::qxscan
