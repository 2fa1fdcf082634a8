// The keyboard-hook heuristic over plain data: which modules that appeared
// between two snapshots of the detector's own process are keyboard monitors,
// the rows they become, and the order of rows when a column is sorted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tapwatch/mapped_image.h"

namespace qx::tapwatch {

// One module of a snapshot: its handle and full path.
struct SnapshotEntry {
  uint32_t handle = 0;
  std::string path;
};

// The record behind one list row.
struct DetectedModule {
  uint32_t handle = 0;
  std::string file_name;     // the path after its last backslash
  std::string folder;        // the path before it, no trailing backslash
  std::string display_name;  // export name without extension, else file name
  // Texts are UTF-8; an export name, 8-bit in the file, is read as ANSI.
};

// Display names are cut to this many bytes (the row field's capacity
// without its terminating zero): an export name before it is read as ANSI,
// a file name at a UTF-8 character boundary.
constexpr size_t kDisplayNameLimit = 259;

constexpr char kHookFunctionName[] = "CallNextHookEx";
// File names, compared without regard to ASCII case, that never get a row.
extern const char* const kIgnoredModuleNames[3];
// Vendor names searched for in UTF-16LE; a file holding one gets no row.
extern const char* const kTrustedVendorNames[3];

// Column 2 texts of a new row.
constexpr char kKnownSafeText[] = "Known to be safe.";
constexpr char kScanningText[] = "Scanning..";

// A module file's bytes, held open while the object lives.
class ModuleBytes {
 public:
  virtual ~ModuleBytes() = default;
  virtual const uint8_t* data() const = 0;
  virtual size_t size() const = 0;
};

// The platform's side of the heuristic.
struct MonitorServices {
  // Opens a module file read-only (null when it cannot be opened or mapped).
  std::function<std::unique_ptr<ModuleBytes>(const std::string& path)> open;
  // True when the file at path is in the user's safe list.
  std::function<bool(const std::string& path)> known_safe;
  const ByteSearch* search = nullptr;  // null: DefaultByteSearch
};

struct MonitorRow {
  DetectedModule module;
  bool known_safe = false;  // column 2 "Known to be safe." rather than "Scanning.."
};

struct MonitorResult {
  std::vector<MonitorRow> rows;  // in the order of the "after" snapshot
  int32_t suspect_count = 0;     // rows not known to be safe
};

// True when some entry of before has a non-empty path equal to path without regard to
// ASCII case, or one containing it, or one it contains (both case-sensitive).
bool IsOldModule(const std::vector<SnapshotEntry>& before, const std::string& path);

// Splits a path at its last backslash; without one, both parts are the path.
void SplitModulePath(const std::string& path, std::string* folder, std::string* file_name);

// The heuristic: every entry of after that is new, opens, holds
// "CallNextHookEx" within its search range and none of the trusted vendor
// names, is not an ignored module and has a non-empty display name.
MonitorResult FindKeyboardMonitors(const std::vector<SnapshotEntry>& before,
                                   const std::vector<SnapshotEntry>& after, const MonitorServices& services);

// Column sorting of the rows: columns 0, 1 and 3 compare display name, file
// name and folder as unsigned bytes; column 2 (and any other) finds all rows
// equal. Descending reverses the result. A row without a record (null) is
// greater as the first operand and equal as the second, whatever the order.
int CompareRows(const DetectedModule* a, const DetectedModule* b, int column, bool descending);

// The sort state: column 0, descending at start; a click on the same column
// flips the order, on another column selects it descending.
struct SortState {
  int column = 0;
  bool descending = true;
  void Click(int clicked);
};

}  // namespace qx::tapwatch
