// What qxscan prints: a line per detection (or, with --json, an object per
// scanned object), the objects that could not be examined, the errors, and
// the closing summary with its counts. Names are escaped for the plain
// report and given exactly in JSON (names.h).
//
// Not thread-safe: the caller serialises calls.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tools/qxscan/names.h"

namespace qx::qxscan {

struct PestTexts {
  std::string category;
  std::string description;
  std::string author;
  std::string release_date;
};

// The names of an object from the outside in: the path on disk, then for an
// archive entry the stored name of each entry down to it.
using NameChain = std::vector<std::string>;

struct ScannedObject {
  NameChain chain;  // at least one name; more than one: an archive entry
  bool found = false;
  int32_t pest_id = 0;
  uint32_t pvt = 0;
  std::string name;
  bool size_matches = false;
  uint32_t signature_size = 0;
  bool have_texts = false;
  PestTexts texts;
  // Its own event, just before, said it was not scanned or was excluded: it
  // is counted, but never shown as found clean.
  bool skipped = false;
};

enum class OutputFormat { kText, kJson };

// Why an object was not examined: the engine's QX_REASON_* code as a short
// identifier for JSON ("unreadable_file") and as a phrase for the plain
// report ("cannot be opened or read"). Codes this program does not know
// give "reason_N" and "not examined (reason N)".
std::string ReasonId(int32_t reason);
std::string ReasonText(int32_t reason);

class Reporter {
 public:
  Reporter(std::ostream& out, std::ostream& err, OutputFormat format, bool verbose, bool quiet,
           NameEncoding encoding);

  void Object(const ScannedObject& object);
  // An object the scan could not (fully) examine. Shown even with --quiet:
  // it is part of the result.
  void NotScanned(const NameChain& chain, int32_t reason, const std::string& detail);
  // A file or folder skipped through the exclusion list; listed with
  // --verbose (and always in JSON).
  void Excluded(const NameChain& chain);
  void Error(const std::string& path, const std::string& message);
  void Summary(double seconds, bool interrupted);

  uint64_t files() const { return files_; }
  uint64_t archive_entries() const { return entries_; }
  uint64_t detections() const { return detections_; }
  uint64_t not_scanned() const { return not_scanned_; }
  uint64_t excluded() const { return excluded_; }
  uint64_t errors() const { return errors_; }
  uint64_t objects() const { return files_ + entries_; }

  // The chain for one line of the plain report: each name escaped, a "|"
  // inside a name written \x7C, the names joined with "|".
  std::string DisplayChain(const NameChain& chain) const;

 private:
  std::string Display(const std::string& text) const { return EscapeName(text, encoding_); }

  std::ostream& out_;
  std::ostream& err_;
  OutputFormat format_;
  bool verbose_;
  bool quiet_;
  NameEncoding encoding_;
  uint64_t files_ = 0;
  uint64_t entries_ = 0;
  uint64_t detections_ = 0;
  uint64_t not_scanned_ = 0;
  uint64_t excluded_ = 0;
  uint64_t errors_ = 0;
};

}  // namespace qx::qxscan
