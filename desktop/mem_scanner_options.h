// MemScannerOptions: the user's chosen actions for a detected pest, kept in
// the settings as the binary value "MemScannerOptions" (518 bytes). Written
// by the memory scanner at start from its command line, read at every
// detection, and handed to the main-program launcher by the memory scanner
// and the keylogger detector.
#pragma once

#include <cstddef>
#include <cstdint>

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

}  // namespace qx::desktop
