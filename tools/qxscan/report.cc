#include "tools/qxscan/report.h"

#include <cinttypes>
#include <cstdio>

namespace qx::qxscan {

namespace {

// Length of the valid UTF-8 sequence starting at s[i], or 0.
size_t Utf8Length(const std::string& s, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = byte(i);
  size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  }
  return n;
}

std::string Hex32(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08" PRIX32, v);
  return buf;
}

}  // namespace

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
    } else if (size_t n = Utf8Length(text, i)) {
      out.append(text, i, n);
      i += n - 1;
    } else {
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    }
  }
  return out + "\"";
}

Reporter::Reporter(std::ostream& out, std::ostream& err, OutputFormat format, bool verbose, bool quiet)
    : out_(out), err_(err), format_(format), verbose_(verbose), quiet_(quiet) {}

void Reporter::Object(const ScannedObject& object) {
  const bool entry = object.path.find('|') != std::string::npos;
  (entry ? entries_ : files_) += 1;
  if (object.found) ++detections_;

  if (format_ == OutputFormat::kJson) {
    out_ << "{\"path\":" << JsonString(object.path) << ",\"archive_entry\":" << (entry ? "true" : "false")
         << ",\"found\":" << (object.found ? "true" : "false");
    if (object.found) {
      out_ << ",\"name\":" << JsonString(object.name) << ",\"pest_id\":" << object.pest_id << ",\"pvt\":\""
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
    if (verbose_) out_ << object.path << ": OK\n";
    return;
  }
  out_ << object.path << ": " << object.name << " FOUND (id " << object.pest_id << ", "
       << (object.size_matches ? "size matches" : "size differs") << ")\n";
  if (object.have_texts) {
    out_ << "    Category: " << object.texts.category << "\n"
         << "    Description: " << object.texts.description << "\n"
         << "    Author: " << object.texts.author << "\n"
         << "    Release Date: " << object.texts.release_date << "\n";
  }
}

void Reporter::Error(const std::string& path, const std::string& message) {
  ++errors_;
  if (format_ == OutputFormat::kJson) {
    out_ << "{\"path\":" << JsonString(path) << ",\"error\":" << JsonString(message) << "}\n";
  }
  err_ << "qxscan: " << path << ": " << message << "\n";
}

void Reporter::Summary(double seconds) {
  const double rate = seconds > 0 ? static_cast<double>(objects()) / seconds : 0.0;
  char time_text[64];
  std::snprintf(time_text, sizeof time_text, "%.3f", seconds);
  char rate_text[64];
  std::snprintf(rate_text, sizeof rate_text, "%.0f", rate);
  if (format_ == OutputFormat::kJson) {
    out_ << "{\"summary\":{\"files\":" << files_ << ",\"archive_entries\":" << entries_
         << ",\"detections\":" << detections_ << ",\"errors\":" << errors_ << ",\"seconds\":" << time_text
         << ",\"objects_per_second\":" << rate_text << "}}\n";
    return;
  }
  if (quiet_) return;
  out_ << "\n----------- SCAN SUMMARY -----------\n"
       << "Scanned files: " << files_ << "\n"
       << "Scanned archive entries: " << entries_ << "\n"
       << "Detections: " << detections_ << "\n"
       << "Errors: " << errors_ << "\n"
       << "Time: " << time_text << " s (" << rate_text << " objects/s)\n";
}

}  // namespace qx::qxscan
