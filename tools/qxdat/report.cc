/*
 * Turns a FileReport into either an aligned text listing or an indented JSON document. Both
 * writers walk the same fields in the same order: file and size, magic, check value, version
 * marker with its FILETIME date, kind, counts, the ZQ block header, the result code and then every
 * decoded record. The text form prints only the header lines that were actually read and says what
 * is missing, while the JSON form writes every key and leaves flags such as matches false.
 * HexBytes and Hex32 serve both forms; Printable quotes texts only for the text form.
 */
#include "tools/qxdat/report.h"

#include <cstdio>

#include "common/base/civil_date.h"
#include "common/base/json_writer.h"
#include "common/format/pest_file.h"

namespace qx::dat {
namespace {

constexpr uint64_t kTicksPerSecond = 10000000;
constexpr int64_t kDaysFrom1601To1970 = 134774;

// Quotes text for the text report: a quote or backslash gets a backslash before it, and any
// control byte or byte from 0x7F up becomes \xHH, so Key"logger followed by byte 1 prints as
// "Key\"logger\x01".
std::string Printable(const std::string& text) {
  std::string out = "\"";
  for (char ch : text) {
    // Cast first: a plain char may be signed, and bytes above 0x7F would then compare below 0x20.
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c >= 0x7F) {
      // "\xHH" is four characters plus the terminator.
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

// Upper-case byte pairs separated by single spaces, {0x01, 0xFF} giving "01 FF"; an empty vector
// gives an empty string, which is what JSON opaque_hex holds for records without opaque bytes.
std::string HexBytes(const std::vector<uint8_t>& bytes) {
  std::string out;
  for (uint8_t b : bytes) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02X", b);
    if (!out.empty()) out += ' ';
    out += buf;
  }
  return out;
}

bool VersionExpected(const FileReport& r) { return r.version == pest_file::kVersionMarker; }

// Lists the three record vectors one after another, each numbered from [0] on its own; the opaque
// line appears only for signature records that carry bytes.
void TextRecords(const FileReport& r, std::ostream& out) {
  for (size_t i = 0; i < r.signatures.size(); ++i) {
    const SignatureRecord& s = r.signatures[i];
    out << "  [" << i << "] pest_id " << s.pest_id << "  pvt " << Hex32(s.pvt) << "  image_crc "
        << Hex32(s.image_crc) << "  file_size " << s.file_size << "  name " << Printable(s.name) << "\n";
    if (!s.opaque.empty()) out << "      opaque (" << s.opaque.size() << " bytes): " << HexBytes(s.opaque) << "\n";
  }
  for (size_t i = 0; i < r.infos.size(); ++i) {
    const PestInfoRecord& p = r.infos[i];
    out << "  [" << i << "] pest_id " << p.pest_id << "\n"
        << "      category:     " << Printable(p.category) << "\n"
        << "      description:  " << Printable(p.description) << "\n"
        << "      author:       " << Printable(p.author) << "\n"
        << "      release_date: " << Printable(p.release_date) << "\n"
        << "      extra:        " << Printable(p.extra) << "\n";
  }
  for (size_t i = 0; i < r.exclusions.size(); ++i) {
    const ExclusionEntry& e = r.exclusions[i];
    out << "  [" << i << "] head_crc " << Hex32(e.head_crc) << "  name " << Printable(e.name) << "\n";
  }
}

// Appends every record to the array the caller has opened, signatures first, then pest
// information, then exclusions, with only their keys telling the kinds apart. Texts are passed
// raw; escaping is the writer's job.
void JsonRecords(const FileReport& r, JsonWriter* j) {
  for (const SignatureRecord& s : r.signatures) {
    j->BeginObject();
    j->Key("pest_id");
    j->Int(s.pest_id);
    j->Key("name");
    j->String(s.name);
    j->Key("pvt");
    j->String(Hex32(s.pvt));
    j->Key("image_crc");
    j->String(Hex32(s.image_crc));
    j->Key("file_size");
    j->Uint(s.file_size);
    j->Key("opaque_hex");
    j->String(HexBytes(s.opaque));
    j->EndObject();
  }
  for (const PestInfoRecord& p : r.infos) {
    j->BeginObject();
    j->Key("pest_id");
    j->Int(p.pest_id);
    // Key and field-pointer pairs keep the five texts in the same order as the text report.
    const std::pair<const char*, const std::string*> texts[] = {
        {"category", &p.category}, {"description", &p.description}, {"author", &p.author},
        {"release_date", &p.release_date}, {"extra", &p.extra}};
    for (const auto& t : texts) {
      j->Key(t.first);
      j->String(*t.second);
    }
    j->EndObject();
  }
  for (const ExclusionEntry& e : r.exclusions) {
    j->BeginObject();
    j->Key("head_crc");
    j->String(Hex32(e.head_crc));
    j->Key("name");
    j->String(e.name);
    j->EndObject();
  }
}

}  // namespace

// Splits the ticks into whole seconds and the 100-ns remainder, then into whole days and seconds
// within the day; the remainder prints as seven digits.
std::string FormatFiletime(uint64_t ticks) {
  const uint64_t seconds = ticks / kTicksPerSecond;
  const uint64_t fraction = ticks % kTicksPerSecond;
  // FILETIME counts from 1601 but the day number given to CivilFromDays is relative to 1970:
  // 116444736000000000 ticks is 11644473600 seconds, 134774 days, so day 0, which the tests expect
  // as 1970-01-01.
  const int64_t days = static_cast<int64_t>(seconds / 86400) - kDaysFrom1601To1970;
  const unsigned in_day = static_cast<unsigned>(seconds % 86400);
  int64_t year = 0;
  unsigned month = 0;
  unsigned day = 0;
  CivilFromDays(days, &year, &month, &day);
  char buf[64];
  // The year is widened to long long to match %lld; in_day / 60 % 60 is the minute, so 3725
  // seconds prints as 01:02:05.
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02u:%02u:%02u.%07lluZ", static_cast<long long>(year), month,
                day, in_day / 3600, in_day / 60 % 60, in_day % 60, static_cast<unsigned long long>(fraction));
  return buf;
}

// buf holds "0x", eight digits and the terminator, with room to spare.
std::string Hex32(uint32_t value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(value));
  return buf;
}

// Header lines appear only when has_probe is set; without it only the cut-off line is shown. The
// computed check value is compared only when has_header holds, and for kTwexc files the line notes
// that the reader does not test it.
void WriteTextReport(const FileReport& r, const std::string& path, std::ostream& out) {
  out << "file:            " << path << " (" << r.file_size << " bytes)\n";
  out << "magic:           " << (r.has_magic ? "PEST" : "missing") << "\n";
  if (r.has_probe) {
    out << "check value:     stored " << Hex32(r.check_stored);
    if (r.has_header) {
      out << ", computed " << Hex32(r.check_computed)
          << (r.check_stored == r.check_computed ? " (matches)" : " (differs)");
      if (r.kind == FileKind::kTwexc) out << " [not tested by the reader]";
    }
    out << "\n";
    out << "version marker:  " << r.version << " = " << FormatFiletime(r.version)
        << (VersionExpected(r) ? " (expected)" : " (not the expected marker)") << "\n";
    out << "kind:            " << r.kind_field << " (read as " << KindName(r.kind)
        << (r.kind_forced ? ", forced" : "")
        << (r.kind_from_file_name ? ", by its file name: the header names no kind" : "") << ")\n";
    out << "record count:    " << r.count << "\n";
    out << "block length:    " << r.block_length << "\n";
  } else {
    out << "header:          cut off (" << r.file_size << " of 512 bytes)\n";
  }
  // A file with a complete header but no ZQ block says so; a file without a complete header prints
  // no block line at all.
  if (r.has_block_header) {
    out << "block:           ZQ, decoded size " << r.decoded_size << ", checksum " << Hex32(r.block_checksum)
        << (r.block_checksum == 0 ? " (none)" : "") << "\n";
  } else if (r.has_header) {
    out << "block:           no ZQ block header\n";
  }
  out << "result:          " << r.code << " (" << DatCodeMeaning(r.code) << ")\n";
  if (r.records_decoded) {
    // shown counts the records decoded within the header's record count, printed beside
    // records_in_data so any difference between count and data is visible.
    const size_t shown = r.signatures.size() + r.infos.size() + r.exclusions.size();
    out << "records:         " << shown << " within the count, " << r.records_in_data << " in the data\n";
    TextRecords(r, out);
  }
}

// Writes every key even when the header was cut off, so the output always has the same shape;
// matches is true only when has_header holds and both values agree. Finish comes after the outer
// object is closed.
void WriteJsonReport(const FileReport& r, const std::string& path, std::ostream& out) {
  // The files' texts are 8-bit (ANSI): every byte above ASCII is escaped.
  JsonWriter j(&out, JsonWriter::Layout::kIndented, JsonBytes::kEachByte);
  j.BeginObject();
  j.Key("file");
  j.String(path);
  j.Key("size");
  j.Uint(r.file_size);
  j.Key("magic");
  j.Bool(r.has_magic);
  j.Key("header_complete");
  j.Bool(r.has_header);
  j.Key("check_value");
  j.BeginObject();
  j.Key("stored");
  j.String(Hex32(r.check_stored));
  j.Key("computed");
  j.String(Hex32(r.check_computed));
  j.Key("matches");
  j.Bool(r.has_header && r.check_stored == r.check_computed);
  j.EndObject();
  j.Key("version_marker");
  j.BeginObject();
  j.Key("filetime");
  j.Uint(r.version);
  j.Key("date");
  j.String(FormatFiletime(r.version));
  j.Key("expected");
  j.Bool(VersionExpected(r));
  j.EndObject();
  j.Key("kind");
  j.BeginObject();
  j.Key("field");
  j.Uint(r.kind_field);
  j.Key("read_as");
  j.String(KindName(r.kind));
  j.Key("forced");
  j.Bool(r.kind_forced);
  j.Key("from_file_name");
  j.Bool(r.kind_from_file_name);
  j.EndObject();
  j.Key("record_count");
  j.Int(r.count);
  j.Key("block_length");
  j.Uint(r.block_length);
  j.Key("block");
  j.BeginObject();
  j.Key("zq");
  j.Bool(r.has_block_header);
  j.Key("decoded_size");
  j.Uint(r.decoded_size);
  j.Key("checksum");
  j.String(Hex32(r.block_checksum));
  j.EndObject();
  j.Key("result");
  j.BeginObject();
  j.Key("code");
  j.Int(r.code);
  j.Key("meaning");
  j.String(DatCodeMeaning(r.code));
  j.EndObject();
  j.Key("records_decoded");
  j.Bool(r.records_decoded);
  j.Key("records_in_data");
  j.Uint(r.records_in_data);
  j.Key("records");
  j.BeginArray();
  JsonRecords(r, &j);
  j.EndArray();
  j.EndObject();
  j.Finish();
}

}  // namespace qx::dat
