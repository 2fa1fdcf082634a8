/*
 * Splits CSV text into rows that remember their starting line, then binds a header row to a list
 * of column specs. CsvParser walks the text with a position and a line counter: before each row it
 * skips blank and comment lines, then reads fields until an unquoted line break, counting every
 * break, quoted or not, so later rows keep correct line numbers. ParseCsv wraps the parser;
 * CsvTable::Parse checks the header against the specs and every row's width, keeps the data rows,
 * and Field maps a spec name to its header position.
 */
#include "tools/qxdat/csv.h"

#include <cstring>

namespace qx::dat {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Folds only ASCII A to Z; every other byte must match exactly, and the lengths must be equal.
bool EqualsIgnoreCase(const std::string& a, const char* b) {
  const size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Only spaces and tabs are trimmed; other whitespace stays in the field.
std::string TrimBlanks(const std::string& s) {
  size_t begin = 0;
  size_t end = s.size();
  while (begin < end && IsBlank(s[begin])) ++begin;
  while (end > begin && IsBlank(s[end - 1])) --end;
  return s.substr(begin, end - begin);
}

// Reads rows one character at a time. A row ends at an unquoted line break
// ("\n", "\r\n" or a lone "\r").
class CsvParser {
 public:
  explicit CsvParser(const std::string& text) : text_(text) {
    // The byte order mark is skipped only at the very start, and line_ stays 1.
    if (text_.compare(0, 3, "\xEF\xBB\xBF") == 0) pos_ = 3;
  }

  bool Run(std::vector<CsvRow>* rows, SourceError* error) {
    while (pos_ < text_.size()) {
      // Taken before the skip and taken again after each skipped line, so a row records the line
      // on which its first field starts.
      const size_t row_line = line_;
      if (SkipIgnoredLine()) continue;
      CsvRow row;
      row.line = row_line;
      if (!ReadRow(&row.fields, error)) return false;
      rows->push_back(std::move(row));
    }
    return true;
  }

 private:
  // Skips a blank line or a comment line; returns false at a data row.
  bool SkipIgnoredLine() {
    size_t p = pos_;
    while (p < text_.size() && IsBlank(text_[p])) ++p;
    // A line is ignored when, after blanks, it is empty, is the end of the text, or starts with
    // '#'; a '#' after a field's first character is data.
    if (p < text_.size() && text_[p] != '#' && !IsLineBreak(text_[p])) return false;
    while (p < text_.size() && !IsLineBreak(text_[p])) ++p;
    pos_ = p;
    SkipLineBreak();
    return true;
  }

  static bool IsLineBreak(char c) { return c == '\n' || c == '\r'; }

  void SkipLineBreak() {
    if (pos_ >= text_.size()) return;
    // CR LF is consumed as one break, while a lone CR or LF also ends the line; each break adds
    // one to line_. At the end of the text nothing happens.
    if (text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') ++pos_;
    ++pos_;
    ++line_;
  }

  bool ReadRow(std::vector<std::string>* fields, SourceError* error) {
    for (;;) {
      std::string field;
      if (!ReadField(&field, error)) return false;
      fields->push_back(std::move(field));
      // Text without a final line break ends the last row here.
      if (pos_ >= text_.size()) return true;
      if (IsLineBreak(text_[pos_])) {
        SkipLineBreak();
        return true;
      }
      // ReadField stops only at a comma, a line break or the end, so anything left here is the
      // comma.
      ++pos_;  // the comma
    }
  }

  // Leaves pos_ on the comma or line break that ends the field, or at the end.
  bool ReadField(std::string* field, SourceError* error) {
    // Leading blanks are skipped only to find an opening quote; an unquoted field is scanned from
    // pos_ and trimmed as a whole instead.
    size_t p = pos_;
    while (p < text_.size() && IsBlank(text_[p])) ++p;
    if (p < text_.size() && text_[p] == '"') {
      pos_ = p + 1;
      return ReadQuoted(field, error);
    }
    const size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] != ',' && !IsLineBreak(text_[pos_])) ++pos_;
    *field = TrimBlanks(text_.substr(start, pos_ - start));
    return true;
  }

  bool ReadQuoted(std::string* field, SourceError* error) {
    const size_t start_line = line_;
    for (;;) {
      if (pos_ >= text_.size()) {
        *error = {start_line, "quoted field is not closed"};
        return false;
      }
      // Two quotes in a row stand for one quote and keep the field open; a single quote closes it.
      const char c = text_[pos_++];
      if (c == '"') {
        if (pos_ < text_.size() && text_[pos_] == '"') {
          field->push_back('"');
          ++pos_;
          continue;
        }
        break;
      }
      // Line counting inside quotes matches SkipLineBreak: CR LF counts once, at the LF, and a
      // lone CR counts. The breaks are kept in the field.
      if (c == '\n' || (c == '\r' && (pos_ >= text_.size() || text_[pos_] != '\n'))) ++line_;
      field->push_back(c);
    }
    while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
    if (pos_ < text_.size() && text_[pos_] != ',' && !IsLineBreak(text_[pos_])) {
      *error = {line_, "unexpected text after a closing quote"};
      return false;
    }
    return true;
  }

  // A reference: the parser must not outlive the text it reads.
  const std::string& text_;
  size_t pos_ = 0;
  size_t line_ = 1;
};

}  // namespace

std::string SourceError::Format(const std::string& file) const {
  if (line == 0) return file + ": " + message;
  return file + ":" + std::to_string(line) + ": " + message;
}

bool ParseCsv(const std::string& text, std::vector<CsvRow>* rows, SourceError* error) {
  // On a syntax error, rows holds the rows read before it.
  rows->clear();
  return CsvParser(text).Run(rows, error);
}

bool CsvTable::Parse(const std::string& text, const std::vector<ColumnSpec>& specs, SourceError* error) {
  std::vector<CsvRow> all;
  if (!ParseCsv(text, &all, error)) return false;
  // Also reached when the text holds only blank or comment lines.
  if (all.empty()) {
    *error = {0, "no header row"};
    return false;
  }
  const CsvRow& header = all.front();
  spec_names_.clear();
  // Positions start at -1 for every spec; the names are copied as strings so IndexOf can compare
  // them later.
  index_.assign(specs.size(), -1);
  for (const ColumnSpec& spec : specs) spec_names_.push_back(spec.name);

  for (size_t f = 0; f < header.fields.size(); ++f) {
    const std::string& name = header.fields[f];
    size_t s = 0;
    while (s < specs.size() && !EqualsIgnoreCase(name, specs[s].name)) ++s;
    if (s == specs.size()) {
      std::string known;
      for (const ColumnSpec& spec : specs) known += (known.empty() ? "" : ", ") + std::string(spec.name);
      *error = {header.line, "unknown column \"" + name + "\" (columns: " + known + ")"};
      return false;
    }
    // Since matching ignores case, "id" and "ID" count as the same column.
    if (index_[s] >= 0) {
      *error = {header.line, "column \"" + name + "\" appears twice"};
      return false;
    }
    index_[s] = static_cast<int>(f);
  }
  for (size_t s = 0; s < specs.size(); ++s) {
    if (specs[s].required && index_[s] < 0) {
      *error = {header.line, "missing column \"" + std::string(specs[s].name) + "\""};
      return false;
    }
  }
  // Every data row needs exactly the header's field count; a trailing empty field counts, so
  // "plain," has two.
  for (size_t r = 1; r < all.size(); ++r) {
    if (all[r].fields.size() != header.fields.size()) {
      *error = {all[r].line, std::to_string(all[r].fields.size()) + " fields, but the header has " +
                                 std::to_string(header.fields.size())};
      return false;
    }
  }
  // The rows are kept only after every check has passed, without the header.
  rows_.assign(all.begin() + 1, all.end());
  return true;
}

int CsvTable::IndexOf(const char* column) const {
  for (size_t s = 0; s < spec_names_.size(); ++s) {
    // Here names are compared exactly, so callers must spell a column as in its spec; an unknown
    // name gives -1.
    if (spec_names_[s] == column) return index_[s];
  }
  return -1;
}

bool CsvTable::HasColumn(const char* column) const { return IndexOf(column) >= 0; }

const std::string& CsvTable::Field(const CsvRow& row, const char* column) const {
  static const std::string kEmpty;
  const int index = IndexOf(column);
  // An absent optional column returns a shared empty string; the size check also covers a row
  // shorter than the header.
  if (index < 0 || static_cast<size_t>(index) >= row.fields.size()) return kEmpty;
  return row.fields[static_cast<size_t>(index)];
}

}  // namespace qx::dat
