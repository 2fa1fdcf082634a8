#include "tools/qxscan/report.h"

#include <cinttypes>
#include <cstdio>

#include "common/engine_api.h"

namespace qx::qxscan {

namespace {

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

const ReasonName* FindReason(int32_t code) {
  for (const ReasonName& r : kReasons) {
    if (r.code == code) return &r;
  }
  return nullptr;
}

}  // namespace

std::string ReasonId(int32_t reason) {
  const ReasonName* r = FindReason(reason);
  return r != nullptr ? r->id : "reason_" + std::to_string(reason);
}

std::string ReasonText(int32_t reason) {
  const ReasonName* r = FindReason(reason);
  return r != nullptr ? r->text : "not examined (reason " + std::to_string(reason) + ")";
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    char buf[8];
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (size_t n = Utf8SequenceLength(text, i)) {
      out.append(text, i, n);
      i += n - 1;
    } else {
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    }
  }
  return out + "\"";
}

std::string JsonName(const std::string& key, const std::string& name) {
  std::string out = "\"" + key + "\":" + JsonString(name);
  if (!IsValidUtf8(name)) out += ",\"" + key + "_hex\":\"" + HexBytes(name) + "\"";
  return out;
}

std::string JsonChain(const NameChain& chain) {
  std::string out = "\"chain\":[";
  bool exact = true;
  for (size_t i = 0; i < chain.size(); ++i) {
    out += (i > 0 ? "," : "") + JsonString(chain[i]);
    exact = exact && IsValidUtf8(chain[i]);
  }
  out += "]";
  if (!exact) {
    out += ",\"chain_hex\":[";
    for (size_t i = 0; i < chain.size(); ++i) out += (i > 0 ? ",\"" : "\"") + HexBytes(chain[i]) + "\"";
    out += "]";
  }
  return out;
}

namespace {

std::string JoinedPath(const NameChain& chain) {
  std::string path;
  for (size_t i = 0; i < chain.size(); ++i) path += (i > 0 ? "|" : "") + chain[i];
  return path;
}

}  // namespace

Reporter::Reporter(std::ostream& out, std::ostream& err, OutputFormat format, bool verbose, bool quiet,
                   NameEncoding encoding)
    : out_(out), err_(err), format_(format), verbose_(verbose), quiet_(quiet), encoding_(encoding) {}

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
  const bool entry = object.chain.size() > 1;
  (entry ? entries_ : files_) += 1;
  if (object.found) ++detections_;

  if (format_ == OutputFormat::kJson) {
    out_ << "{" << JsonName("path", JoinedPath(object.chain)) << "," << JsonChain(object.chain)
         << ",\"archive_entry\":" << (entry ? "true" : "false") << ",\"found\":" << (object.found ? "true" : "false");
    if (object.found) {
      out_ << "," << JsonName("name", object.name) << ",\"pest_id\":" << object.pest_id << ",\"pvt\":\""
           << Hex32(object.pvt) << "\",\"size_matches\":" << (object.size_matches ? "true" : "false")
           << ",\"signature_size\":" << object.signature_size;
      if (object.have_texts) {
        out_ << ",\"info\":{\"category\":" << JsonString(object.texts.category)
             << ",\"description\":" << JsonString(object.texts.description)
             << ",\"author\":" << JsonString(object.texts.author)
             << ",\"release_date\":" << JsonString(object.texts.release_date) << "}";
      }
    }
    out_ << "}\n";
    return;
  }
  if (!object.found) {
    if (verbose_) out_ << DisplayChain(object.chain) << ": OK\n";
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
    out_ << "{\"event\":\"not_scanned\"," << JsonName("path", JoinedPath(chain)) << "," << JsonChain(chain)
         << ",\"reason\":\"" << ReasonId(reason) << "\",\"reason_code\":" << reason
         << ",\"message\":" << JsonString(ReasonText(reason));
    if (!detail.empty()) out_ << ",\"detail\":" << JsonString(detail);
    out_ << "}\n";
    return;
  }
  const std::string text = ReasonText(reason);
  out_ << DisplayChain(chain) << ": not scanned (" << text;
  if (!detail.empty() && text.find(detail) == std::string::npos) out_ << ": " << Display(detail);
  out_ << ")\n";
}

void Reporter::Excluded(const NameChain& chain) {
  ++excluded_;
  if (format_ == OutputFormat::kJson) {
    out_ << "{\"event\":\"excluded\"," << JsonName("path", JoinedPath(chain)) << "," << JsonChain(chain) << "}\n";
    return;
  }
  if (verbose_) out_ << DisplayChain(chain) << ": excluded\n";
}

void Reporter::Error(const std::string& path, const std::string& message) {
  ++errors_;
  if (format_ == OutputFormat::kJson) {
    out_ << "{" << JsonName("path", path) << ",\"error\":" << JsonString(message) << "}\n";
  }
  err_ << "qxscan: " << Display(path) << ": " << message << "\n";
}

void Reporter::Summary(double seconds, bool interrupted) {
  const double rate = seconds > 0 ? static_cast<double>(objects()) / seconds : 0.0;
  char time_text[64];
  std::snprintf(time_text, sizeof time_text, "%.3f", seconds);
  char rate_text[64];
  std::snprintf(rate_text, sizeof rate_text, "%.0f", rate);
  if (format_ == OutputFormat::kJson) {
    out_ << "{\"summary\":{\"files\":" << files_ << ",\"archive_entries\":" << entries_
         << ",\"detections\":" << detections_ << ",\"not_scanned\":" << not_scanned_ << ",\"excluded\":" << excluded_
         << ",\"errors\":" << errors_ << ",\"interrupted\":" << (interrupted ? "true" : "false")
         << ",\"seconds\":" << time_text << ",\"objects_per_second\":" << rate_text << "}}\n";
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
