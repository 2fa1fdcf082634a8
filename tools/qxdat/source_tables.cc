/*
 * Converts the three CSV source tables into record vectors, checking every field. Each reader
 * parses the CSV with its required and optional columns, walks the rows, and stops at the first
 * bad value with a SourceError giving the row's line and "column: reason". Records are collected
 * in a local vector and swapped into the output only when every row has passed. Checksum fields go
 * through ParseChecksum, which turns a number, a file: path read through the caller's HeadReader,
 * or a generated sample into a CRC-32 over a fixed window, then applies an optional complement.
 */
#include "tools/qxdat/source_tables.h"

#include <cstring>
#include <map>

#include "common/base/crc32.h"
#include "tools/qxdat/sample_files.h"

namespace qx::dat {
namespace {

// Where a checksum field's value came from, and the size of its file when
// it named one.
struct Checksum {
  uint32_t value = 0;
  // from_content is set only for the file: and sample: forms; content_size is then the whole
  // content's size, not the head's, and ReadSignatureTable falls back on it for file_size.
  bool from_content = false;
  uint64_t content_size = 0;
};

// Adds quotes without escaping anything inside.
std::string Quote(const std::string& s) { return "\"" + s + "\""; }

// Digit value in base 16, or -1; ParseUnsigned32 itself rejects a to f in decimal.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A string shorter than the prefix compares unequal, so it never matches.
bool StartsWith(const std::string& s, const char* prefix) { return s.compare(0, std::strlen(prefix), prefix) == 0; }

std::string SampleNames() {
  std::string names;
  for (const SampleSpec& s : SampleCatalog()) names += (names.empty() ? "" : ", ") + std::string(s.name);
  return names;
}

// Reads the head of the content a checksum field names (file:/sample:).
bool ReadContentHead(const std::string& ref, size_t limit, const HeadReader& read_head,
                     std::vector<uint8_t>* head, uint64_t* size, std::string* why) {
  // Called only after ParseChecksum saw a file: or sample: prefix, so anything not sample: is
  // taken as file: with its first five characters dropped. A sample is generated whole, so its
  // size is recorded before the head is cut to limit.
  if (StartsWith(ref, "sample:")) {
    const std::string name = ref.substr(7);
    if (!SampleContent(name, head)) {
      *why = "no sample named " + Quote(name) + " (samples: " + SampleNames() + ")";
      return false;
    }
    *size = head->size();
    if (head->size() > limit) head->resize(limit);
    return true;
  }
  const std::string path = ref.substr(5);
  if (path.empty()) {
    *why = "file: needs a path";
    return false;
  }
  std::string reason;
  // An empty HeadReader counts as a failure, like a reader that returns false.
  if (!read_head || !read_head(path, limit, head, size, &reason)) {
    *why = "cannot read " + Quote(path) + ": " + reason;
    return false;
  }
  return true;
}

bool ParseChecksum(const std::string& field, size_t window, const HeadReader& read_head, Checksum* out,
                   std::string* why) {
  std::string text = field;
  // The "~" is stripped before the form is recognised, so it works for numbers and content alike:
  // "~0" stores 0xFFFFFFFF. A second "~" stays in the text and fails as not a number.
  const bool complement = !text.empty() && text[0] == '~';
  if (complement) text.erase(0, 1);
  if (StartsWith(text, "file:") || StartsWith(text, "sample:")) {
    std::vector<uint8_t> head;
    if (!ReadContentHead(text, window, read_head, &head, &out->content_size, why)) return false;
    // The size must fit the 32-bit file_size it may become.
    if (out->content_size > 0xFFFFFFFFu) {
      *why = Quote(text) + " is 4 GiB or larger";
      return false;
    }
    // Clipping to window again keeps the CRC inside its window even if a reader returns more than
    // asked; a 100-byte file hashed for pvt uses all 100 bytes.
    const size_t n = head.size() < window ? head.size() : window;
    out->value = Crc32(head.data(), n);
    out->from_content = true;
  } else if (!ParseUnsigned32(text, &out->value)) {
    *why = "not a number: " + Quote(field);
    return false;
  }
  if (complement) out->value = ~out->value;
  return true;
}

// Accepts pairs of hex digits with optional space, tab, colon or dash between bytes but never
// inside one: "01 02:ff-0A" gives four bytes, "0 12" fails at the separator and "012" at the end.
// Empty text gives no bytes.
bool ParseHexBytes(const std::string& text, std::vector<uint8_t>* bytes, std::string* why) {
  bytes->clear();
  int high = -1;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == ':' || c == '-') {
      if (high >= 0) {
        *why = "odd number of hex digits in a byte";
        return false;
      }
      continue;
    }
    const int digit = HexDigit(c);
    if (digit < 0) {
      *why = std::string("not a hex digit: '") + c + "'";
      return false;
    }
    if (high < 0) {
      high = digit;
    } else {
      bytes->push_back(static_cast<uint8_t>(high * 16 + digit));
      high = -1;
    }
  }
  if (high >= 0) {
    *why = "odd number of hex digits";
    return false;
  }
  return true;
}

// Rejects any zero byte and anything longer than max_length; passing SIZE_MAX leaves only the
// zero-byte test.
bool CheckText(const std::string& text, size_t max_length, std::string* why) {
  if (text.find('\0') != std::string::npos) {
    *why = "contains a zero byte";
    return false;
  }
  if (text.size() > max_length) {
    *why = std::to_string(text.size()) + " characters, at most " + std::to_string(max_length) + " fit";
    return false;
  }
  return true;
}

// Collects the first error of a row: "column: reason".
class RowErrors {
 public:
  explicit RowErrors(const CsvRow& row) : line_(row.line) {}
  // Always returns false, so a reader can write return fail.Fail(...).
  bool Fail(const char* column, const std::string& why, SourceError* error) const {
    *error = {line_, std::string(column) + ": " + why};
    return false;
  }

 private:
  size_t line_;
};

// An empty field is reported as empty rather than as not a number.
bool ReadPestId(const CsvTable& table, const CsvRow& row, int32_t* id, SourceError* error) {
  const std::string& field = table.Field(row, "pest_id");
  if (field.empty()) return RowErrors(row).Fail("pest_id", "empty", error);
  if (!ParseSigned32(field, id)) return RowErrors(row).Fail("pest_id", "not a number: " + Quote(field), error);
  return true;
}

}  // namespace

// Accepts only digits, with an optional 0x or 0X prefix for hex; no sign, spaces or empty digit
// string. "0x" alone is too short for the prefix test, so it is read as decimal and fails on the
// x.
bool ParseUnsigned32(const std::string& text, uint32_t* value) {
  uint64_t v = 0;
  size_t i = 0;
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    i = 2;
  }
  if (i >= text.size()) return false;
  for (; i < text.size(); ++i) {
    const int digit = HexDigit(text[i]);
    if (digit < 0 || digit >= base) return false;
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    // Checked after each digit; v is 64-bit, so one more digit on a value up to 0xFFFFFFFF cannot
    // overflow it. "4294967296" fails on its last digit.
    if (v > 0xFFFFFFFFu) return false;
  }
  *value = static_cast<uint32_t>(v);
  return true;
}

// A "-" may precede decimal digits only; hex is the raw bit pattern, so 0xFFFFFFFF gives -1 and
// "-0x1" fails.
bool ParseSigned32(const std::string& text, int32_t* value) {
  const bool negative = !text.empty() && text[0] == '-';
  const std::string digits = negative ? text.substr(1) : text;
  const bool hex = StartsWith(digits, "0x") || StartsWith(digits, "0X");
  if (negative && hex) return false;
  uint32_t magnitude = 0;
  if (!ParseUnsigned32(digits, &magnitude)) return false;
  if (hex) {
    *value = static_cast<int32_t>(magnitude);
    return true;
  }
  // A negative magnitude may reach 0x80000000; 0u - 0x80000000 is 0x80000000 again, which converts
  // to INT32_MIN.
  if (negative ? magnitude > 0x80000000u : magnitude > 0x7FFFFFFFu) return false;
  *value = negative ? static_cast<int32_t>(0u - magnitude) : static_cast<int32_t>(magnitude);
  return true;
}

bool ReadSignatureTable(const std::string& text, const HeadReader& read_head,
                        std::vector<SignatureRecord>* records, SourceError* error) {
  CsvTable table;
  // The flag beside each column marks whether the header must have it; an absent optional column
  // reads as empty fields.
  if (!table.Parse(text,
                   {{"pest_id", true}, {"name", true}, {"pvt", true}, {"image_crc", false},
                    {"file_size", false}, {"opaque_hex", false}},
                   error)) {
    return false;
  }
  std::vector<SignatureRecord> out;
  for (const CsvRow& row : table.rows()) {
    const RowErrors fail(row);
    SignatureRecord r;
    std::string why;
    if (!ReadPestId(table, row, &r.pest_id, error)) return false;

    r.name = table.Field(row, "name");
    if (r.name.empty()) return fail.Fail("name", "empty", error);
    if (!CheckText(r.name, kMaxPestNameLength, &why)) return fail.Fail("name", why, error);

    const std::string& pvt_field = table.Field(row, "pvt");
    if (pvt_field.empty()) return fail.Fail("pvt", "empty", error);
    // pvt hashes the 2047-byte head window and image_crc the 4096-byte one; an empty image_crc
    // leaves 0.
    Checksum pvt;
    if (!ParseChecksum(pvt_field, kHeadChecksumBytes, read_head, &pvt, &why)) return fail.Fail("pvt", why, error);
    r.pvt = pvt.value;

    const std::string& image_field = table.Field(row, "image_crc");
    Checksum image;
    if (!image_field.empty() && !ParseChecksum(image_field, kImageChecksumBytes, read_head, &image, &why)) {
      return fail.Fail("image_crc", why, error);
    }
    r.image_crc = image.value;

    // An explicit file_size wins; otherwise it falls back on the size of the content pvt named,
    // never on image_crc's, and a numeric pvt leaves no size to take.
    const std::string& size_field = table.Field(row, "file_size");
    if (!size_field.empty()) {
      if (!ParseUnsigned32(size_field, &r.file_size)) {
        return fail.Fail("file_size", "not a number: " + Quote(size_field), error);
      }
    } else if (pvt.from_content) {
      r.file_size = static_cast<uint32_t>(pvt.content_size);
    } else {
      return fail.Fail("file_size", "needed when pvt is a number", error);
    }

    if (!ParseHexBytes(table.Field(row, "opaque_hex"), &r.opaque, &why)) return fail.Fail("opaque_hex", why, error);
    out.push_back(std::move(r));
  }
  records->swap(out);
  return true;
}

bool ReadPestInfoTable(const std::string& text, std::vector<PestInfoRecord>* records,
                       std::vector<SourceError>* warnings, SourceError* error) {
  CsvTable table;
  if (!table.Parse(text,
                   {{"pest_id", true}, {"category", false}, {"description", false}, {"author", false},
                    {"release_date", false}, {"extra", false}},
                   error)) {
    return false;
  }
  std::vector<PestInfoRecord> out;
  // Remembers the line of each pest_id's first row; emplace keeps that first line, and later
  // duplicates are still stored, only warned about.
  std::map<int32_t, size_t> first_line;
  for (const CsvRow& row : table.rows()) {
    const RowErrors fail(row);
    PestInfoRecord r;
    if (!ReadPestId(table, row, &r.pest_id, error)) return false;
    const auto seen = first_line.emplace(r.pest_id, row.line);
    if (!seen.second) {
      warnings->push_back({row.line, "pest_id " + std::to_string(r.pest_id) + " already on line " +
                                         std::to_string(seen.first->second) + "; lookups find only that one"});
    }
    struct Text {
      const char* column;
      std::string* value;
    };
    const Text texts[] = {{"category", &r.category}, {"description", &r.description}, {"author", &r.author},
                          {"release_date", &r.release_date}, {"extra", &r.extra}};
    for (const Text& t : texts) {
      *t.value = table.Field(row, t.column);
      std::string why;
      // Info texts have no length limit, only the zero-byte check.
      if (!CheckText(*t.value, SIZE_MAX, &why)) return fail.Fail(t.column, why, error);
    }
    out.push_back(std::move(r));
  }
  records->swap(out);
  return true;
}

bool ReadTwexcTable(const std::string& text, const HeadReader& read_head,
                    std::vector<ExclusionEntry>* entries, std::vector<SourceError>* warnings,
                    SourceError* error) {
  CsvTable table;
  if (!table.Parse(text, {{"head_crc", true}, {"name", true}}, error)) return false;
  std::vector<ExclusionEntry> out;
  for (const CsvRow& row : table.rows()) {
    const RowErrors fail(row);
    ExclusionEntry e;
    std::string why;
    const std::string& crc_field = table.Field(row, "head_crc");
    // An empty head_crc leaves the field as constructed, which the tests expect to be 0.
    if (!crc_field.empty()) {
      Checksum crc;
      if (!ParseChecksum(crc_field, kHeadChecksumBytes, read_head, &crc, &why)) {
        return fail.Fail("head_crc", why, error);
      }
      if (crc.from_content && crc.content_size == 0) {
        return fail.Fail("head_crc", Quote(crc_field) + " is empty; the detector takes no checksum of an empty file",
                         error);
      }
      e.head_crc = crc.value;
    }
    e.name = table.Field(row, "name");
    // The name may use one byte less than twexc::kNameCapacity.
    if (!CheckText(e.name, twexc::kNameCapacity - 1, &why)) return fail.Fail("name", why, error);
    // A zero checksum with an empty name is kept, with a warning.
    if (e.head_crc == 0 && e.name.empty()) {
      warnings->push_back({row.line, "head_crc 0 and an empty name: this record declares every module safe"});
    }
    out.push_back(std::move(e));
  }
  entries->swap(out);
  return true;
}

}  // namespace qx::dat
