// MemScannerOptions: the user's chosen actions for a detected pest, kept in
// the settings as the binary value "MemScannerOptions" (518 bytes). Written
// by the memory scanner at start from its command line, read at every
// detection, and handed to the main-program launcher by the memory scanner
// and the keylogger detector.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qx::desktop {

constexpr char kMemScannerOptionsValue[] = "MemScannerOptions";
constexpr size_t kMemScannerTextSize = 256;

struct MemScannerOptions {
  uint8_t interactive = 1;  // 0 when "/Auto" was given; written, never read
  uint8_t automatic = 0;    // handle a detected pest without asking
  uint8_t remove = 0;       // delete the pest's file ("/Delete")
  uint8_t quarantine = 0;   // "/Quarantine"
  uint8_t email = 0;        // mail a report to email_address
  uint8_t ignore = 0;       // "/Ignore"
  char email_address[kMemScannerTextSize] = {};  // NUL-terminated
  char extra_arguments[kMemScannerTextSize] = {};  // NUL-terminated; each argument followed by one blank
};

static_assert(sizeof(MemScannerOptions) == 518, "MemScannerOptions is 518 bytes");
static_assert(offsetof(MemScannerOptions, automatic) == 1, "MemScannerOptions.automatic");
static_assert(offsetof(MemScannerOptions, remove) == 2, "MemScannerOptions.remove");
static_assert(offsetof(MemScannerOptions, quarantine) == 3, "MemScannerOptions.quarantine");
static_assert(offsetof(MemScannerOptions, email) == 4, "MemScannerOptions.email");
static_assert(offsetof(MemScannerOptions, ignore) == 5, "MemScannerOptions.ignore");
static_assert(offsetof(MemScannerOptions, email_address) == 6, "MemScannerOptions.email_address");
static_assert(offsetof(MemScannerOptions, extra_arguments) == 262, "MemScannerOptions.extra_arguments");

// Reads the settings value into *options. Returns false and leaves the
// defaults (a default-constructed record) in *options when the value is
// missing, not binary, or damaged: not exactly 518 bytes, a flag (offsets 0
// to 5) other than 0 or 1, or a text without its terminator inside its
// field. Damaged settings are never acted on; the memory scanner writes a
// whole record at its next start.
bool ReadMemScannerOptions(MemScannerOptions* options);

// True when bytes form a sound record as ReadMemScannerOptions accepts it.
bool IsSoundMemScannerOptions(const uint8_t* bytes, size_t size);

// Stores the record as the 518-byte binary value, creating the settings key
// when missing. False on failure.
bool WriteMemScannerOptions(const MemScannerOptions& options);

// Appends one unrecognised command-line argument and its blank to the
// extra-arguments field. An argument that does not fit whole (with its blank,
// within 255 characters) is not added, nor is one holding a zero byte: the
// field never ends in the middle of an argument. False when not added.
bool AppendExtraArgument(MemScannerOptions* options, std::string_view argument);

// Length of a NUL-terminated field of kMemScannerTextSize bytes, at most
// kMemScannerTextSize - 1 (a field without a terminator counts as cut there).
size_t FieldLength(const char (&field)[kMemScannerTextSize]);

}  // namespace qx::desktop
