// A small CSV reader for the data-file sources: comma-separated fields,
// double quotes around fields that hold commas, quotes or line breaks (a
// quote inside is written twice), blanks around unquoted fields trimmed,
// blank lines and lines starting with '#' skipped, a UTF-8 byte order mark
// at the start ignored. The first row names the columns.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qx::dat {

// An error in a source file: line 0 when it concerns the whole file.
struct SourceError {
  size_t line = 0;
  std::string message;

  // "FILE:LINE: message" (or "FILE: message"), the form compilers use.
  std::string Format(const std::string& file) const;
};

struct CsvRow {
  size_t line = 0;  // line on which the row starts (1-based)
  std::vector<std::string> fields;
};

// Splits text into rows. Returns false and sets error for an unterminated
// quoted field or text after a closing quote.
bool ParseCsv(const std::string& text, std::vector<CsvRow>* rows, SourceError* error);

// Which columns a table may have.
struct ColumnSpec {
  const char* name;
  bool required;
};

// A CSV file whose first row names the columns. Columns may come in any
// order; names are matched without regard to ASCII case.
class CsvTable {
 public:
  // Parses text and binds its header to the columns in specs. Fails on a
  // parse error, an empty file, an unknown, repeated or missing required
  // column, or a row whose field count differs from the header's.
  bool Parse(const std::string& text, const std::vector<ColumnSpec>& specs, SourceError* error);

  // The data rows (the header excluded).
  const std::vector<CsvRow>& rows() const { return rows_; }

  // The field of a row in the named column (a name from the ColumnSpecs);
  // empty when that optional column is absent.
  const std::string& Field(const CsvRow& row, const char* column) const;

  bool HasColumn(const char* column) const;

 private:
  int IndexOf(const char* column) const;

  std::vector<std::string> spec_names_;
  std::vector<int> index_;  // per column spec: field index, or -1
  std::vector<CsvRow> rows_;
};

}  // namespace qx::dat
