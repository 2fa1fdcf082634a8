/*
 * Writes scan results as plain text for people or as one compact JSON object per call, and counts
 * them for the closing summary. Object, NotScanned, Excluded and Error each bump their own counter
 * before writing anything, so the counts hold in both formats and whatever verbose hides. Summary
 * reports the counters as they stand when it is called. Names reach text output through Display
 * and DisplayChain, and JSON through JsonName and JsonChain, which add hex copies where a name is
 * not valid UTF-8. One table maps reason codes to an id and a sentence.
 */
#include "tools/qxscan/report.h"

#include <cinttypes>
#include <cstdio>

#include "common/base/json_writer.h"
#include "common/engine_api.h"

namespace qx::qxscan {

namespace {

// 0x followed by eight upper-case hex digits, e.g. 255 gives "0x000000FF"; used for the pvt value
// in JSON.
std::string Hex32(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08" PRIX32, v);
  return buf;
}

struct ReasonName {
  int32_t code;
  const char* id;
  const char* text;
};

// Pairs each engine reason code with the id used in JSON and the sentence used in both formats. A
// code that is not in the table still gets a generic id and text.
constexpr ReasonName kReasons[] = {
    {QX_REASON_UNREADABLE_FILE, "unreadable_file", "cannot be opened or read"},
    {QX_REASON_UNREADABLE_FOLDER, "unreadable_folder", "folder cannot be listed"},
    {QX_REASON_PATH_TOO_LONG, "path_too_long", "path too long"},
    {QX_REASON_FOLDER_TOO_DEEP, "folder_too_deep", "folder nested too deep"},
    {QX_REASON_SPECIAL_FILE, "special_file", "not a regular file"},
    {QX_REASON_UNREADABLE_ARCHIVE, "unreadable_archive", "starts like a ZIP archive but cannot be read as one"},
    {QX_REASON_SCAN_SIZE_LIMIT, "scan_size_limit", "scan size limit reached (--max-scan-size)"},
    {QX_REASON_FILE_SIZE_LIMIT, "file_size_limit", "nested archive larger than --max-file-size"},
    {QX_REASON_FILE_COUNT_LIMIT, "file_count_limit", "file count limit reached (--max-files)"},
    {QX_REASON_DEPTH_LIMIT, "depth_limit", "archive nested deeper than --max-recursion"},
    {QX_REASON_NO_TEMP_FOLDER, "no_temp_folder", "nested archive, and no usable temporary folder"},
    {QX_REASON_ENTRY_UNREADABLE, "entry_unreadable", "entry cannot be extracted (encrypted, unsupported or damaged)"},
    {QX_REASON_ENTRY_DAMAGED, "entry_damaged", "entry damaged (data, length or CRC wrong); its intact first bytes were identified"},
    {QX_REASON_DUPLICATE_ENTRY, "duplicate_entry", "another record of the archive already named its data"},
    {QX_REASON_NESTED_UNREADABLE, "nested_unreadable", "nested archive cannot be extracted or opened"},
    {QX_REASON_DIRECTORY_DAMAGED, "directory_damaged", "archive directory damaged, entries may be missing"},
    {QX_REASON_HEADER_MISMATCH, "header_mismatch", "local header disagrees with the directory"},
    {QX_REASON_LINK_NOT_FOLLOWED, "link_not_followed", "link not followed"},
};

// Linear search; the first entry with a matching code wins.
const ReasonName* FindReason(int32_t code) {
  for (const ReasonName& r : kReasons) {
    if (r.code == code) return &r;
  }
  return nullptr;
}

}  // namespace

// A code not in the table becomes "reason_" plus its number, e.g. 42 gives "reason_42".
std::string ReasonId(int32_t reason) {
  const ReasonName* r = FindReason(reason);
  return r != nullptr ? r->id : "reason_" + std::to_string(reason);
}

std::string ReasonText(int32_t reason) {
  const ReasonName* r = FindReason(reason);
  return r != nullptr ? r->text : "not examined (reason " + std::to_string(reason) + ")";
}

namespace {

// Joins the raw names with "|" and no escaping, so a bar inside a name cannot be told apart here;
// the JSON therefore also carries the chain array.
std::string JoinedPath(const NameChain& chain) {
  std::string path;
  for (size_t i = 0; i < chain.size(); ++i) path += (i > 0 ? "|" : "") + chain[i];
  return path;
}

// A name as members: "key":"text", and when the text is not well-formed
// UTF-8 (so the JSON text cannot keep it exactly), also "key_hex" with the
// exact bytes in hex.
void JsonName(JsonWriter& json, const std::string& key, const std::string& name) {
  json.Key(key);
  json.String(name);
  if (IsValidUtf8(name)) return;
  json.Key(key + "_hex");
  json.String(HexBytes(name));
}

// "path" (the chain joined by "|"), "chain":[...] and, when any name in it
// is not well-formed UTF-8, "chain_hex":[...] with every name's bytes.
void JsonChain(JsonWriter& json, const NameChain& chain) {
  JsonName(json, "path", JoinedPath(chain));
  json.Key("chain");
  json.BeginArray();
  // exact stays true only when every name is valid UTF-8. A single bad name adds hex for every
  // name, so chain_hex lines up index for index with chain.
  bool exact = true;
  for (const std::string& name : chain) {
    json.String(name);
    exact = exact && IsValidUtf8(name);
  }
  json.EndArray();
  if (exact) return;
  json.Key("chain_hex");
  json.BeginArray();
  for (const std::string& name : chain) json.String(HexBytes(name));
  json.EndArray();
}

}  // namespace

Reporter::Reporter(std::ostream& out, std::ostream& err, OutputFormat format, bool verbose, bool quiet,
                   NameEncoding encoding)
    : out_(out), err_(err), format_(format), verbose_(verbose), quiet_(quiet), encoding_(encoding) {}

// Passes each name through Display and then turns any "|" it leaves into \x7C, so the bars added
// between names are the only bare ones.
std::string Reporter::DisplayChain(const NameChain& chain) const {
  std::string out;
  for (size_t i = 0; i < chain.size(); ++i) {
    if (i > 0) out += '|';
    for (char c : Display(chain[i])) {
      if (c == '|') {
        out += "\\x7C";
      } else {
        out += c;
      }
    }
  }
  return out;
}

void Reporter::Object(const ScannedObject& object) {
  // A chain of more than one name is an entry inside an archive; a single name is a file on disk.
  const bool entry = object.chain.size() > 1;
  (entry ? entries_ : files_) += 1;
  if (object.found) ++detections_;

  if (format_ == OutputFormat::kJson) {
    JsonWriter json(&out_, JsonWriter::Layout::kCompact);
    json.BeginObject();
    JsonChain(json, object.chain);
    json.Key("archive_entry");
    json.Bool(entry);
    json.Key("found");
    json.Bool(object.found);
    // "examined": false appears only for skipped objects; otherwise the key is left out.
    if (object.skipped) {
      json.Key("examined");
      json.Bool(false);
    }
    if (object.found) {
      JsonName(json, "name", object.name);
      json.Key("pest_id");
      json.Int(object.pest_id);
      json.Key("pvt");
      json.String(Hex32(object.pvt));
      json.Key("size_matches");
      json.Bool(object.size_matches);
      json.Key("signature_size");
      json.Uint(object.signature_size);
      if (object.have_texts) {
        json.Key("info");
        json.BeginObject();
        // Pointers keep the four texts in a fixed key order without copying them.
        const std::pair<const char*, const std::string*> texts[] = {
            {"category", &object.texts.category},
            {"description", &object.texts.description},
            {"author", &object.texts.author},
            {"release_date", &object.texts.release_date}};
        for (const auto& [key, text] : texts) {
          json.Key(key);
          json.String(*text);
        }
        json.EndObject();
      }
    }
    json.EndObject();
    json.Finish();
    return;
  }
  if (!object.found) {
    // Clean objects appear only with verbose, and skipped clean objects never appear in text,
    // though both are counted.
    if (verbose_ && !object.skipped) out_ << DisplayChain(object.chain) << ": OK\n";
    return;
  }
  out_ << DisplayChain(object.chain) << ": " << Display(object.name) << " FOUND (id " << object.pest_id << ", "
       << (object.size_matches ? "size matches" : "size differs") << ")\n";
  if (object.have_texts) {
    out_ << "    Category: " << Display(object.texts.category) << "\n"
         << "    Description: " << Display(object.texts.description) << "\n"
         << "    Author: " << Display(object.texts.author) << "\n"
         << "    Release Date: " << Display(object.texts.release_date) << "\n";
  }
}

void Reporter::NotScanned(const NameChain& chain, int32_t reason, const std::string& detail) {
  ++not_scanned_;
  if (format_ == OutputFormat::kJson) {
    JsonWriter json(&out_, JsonWriter::Layout::kCompact);
    json.BeginObject();
    json.Key("event");
    json.String("not_scanned");
    JsonChain(json, chain);
    json.Key("reason");
    json.String(ReasonId(reason));
    json.Key("reason_code");
    json.Int(reason);
    json.Key("message");
    json.String(ReasonText(reason));
    if (!detail.empty()) {
      json.Key("detail");
      json.String(detail);
    }
    json.EndObject();
    json.Finish();
    return;
  }
  const std::string text = ReasonText(reason);
  out_ << DisplayChain(chain) << ": not scanned (" << text;
  // The detail is added only when the reason's sentence does not already contain it, so the same
  // words are not printed twice.
  if (!detail.empty() && text.find(detail) == std::string::npos) out_ << ": " << Display(detail);
  out_ << ")\n";
}

void Reporter::Excluded(const NameChain& chain) {
  ++excluded_;
  // JSON records every exclusion; text shows exclusions only with verbose.
  if (format_ == OutputFormat::kJson) {
    JsonWriter json(&out_, JsonWriter::Layout::kCompact);
    json.BeginObject();
    json.Key("event");
    json.String("excluded");
    JsonChain(json, chain);
    json.EndObject();
    json.Finish();
    return;
  }
  if (verbose_) out_ << DisplayChain(chain) << ": excluded\n";
}

// The plain-text message always goes to the error stream, in JSON mode as well as in the JSON
// record.
void Reporter::Error(const std::string& path, const std::string& message) {
  ++errors_;
  if (format_ == OutputFormat::kJson) {
    JsonWriter json(&out_, JsonWriter::Layout::kCompact);
    json.BeginObject();
    JsonName(json, "path", path);
    json.Key("error");
    json.String(message);
    json.EndObject();
    json.Finish();
  }
  err_ << "qxscan: " << Display(path) << ": " << message << "\n";
}

// The rate is objects() per second, or 0 when no time has passed. The JSON summary is written even
// when quiet; the text summary is not.
void Reporter::Summary(double seconds, bool interrupted) {
  const double rate = seconds > 0 ? static_cast<double>(objects()) / seconds : 0.0;
  char time_text[64];
  std::snprintf(time_text, sizeof time_text, "%.3f", seconds);
  char rate_text[64];
  std::snprintf(rate_text, sizeof rate_text, "%.0f", rate);
  if (format_ == OutputFormat::kJson) {
    JsonWriter json(&out_, JsonWriter::Layout::kCompact);
    json.BeginObject();
    json.Key("summary");
    json.BeginObject();
    const std::pair<const char*, uint64_t> counts[] = {{"files", files_},           {"archive_entries", entries_},
                                                       {"detections", detections_}, {"not_scanned", not_scanned_},
                                                       {"excluded", excluded_},     {"errors", errors_}};
    for (const auto& [key, count] : counts) {
      json.Key(key);
      json.Uint(count);
    }
    json.Key("interrupted");
    json.Bool(interrupted);
    json.Key("seconds");
    // Rounded to 3 and 0 decimals, the same as the %.3f and %.0f used by the text form.
    json.Fixed(seconds, 3);
    json.Key("objects_per_second");
    json.Fixed(rate, 0);
    json.EndObject();
    json.EndObject();
    json.Finish();
    return;
  }
  if (quiet_) return;
  out_ << "\n----------- SCAN SUMMARY" << (interrupted ? " (INTERRUPTED)" : "") << " -----------\n";
  if (interrupted) out_ << "The scan was interrupted: the counts cover only what it reached.\n";
  out_ << "Scanned files: " << files_ << "\n"
       << "Scanned archive entries: " << entries_ << "\n"
       << "Detections: " << detections_ << "\n"
       << "Not scanned: " << not_scanned_ << "\n"
       << "Excluded: " << excluded_ << "\n"
       << "Errors: " << errors_ << "\n"
       << "Time: " << time_text << " s (" << rate_text << " objects/s)\n";
}

}  // namespace qx::qxscan
