// The records and callback types that cross the boundary between the engine
// library, its scan host and the programs. Layouts are fixed: in the 32-bit
// build every field is 32 bits wide, and the asserts below pin that layout.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// Result of scans and lookups. The record and its two texts are separate
// blocks from the host's HostAlloc; release with the deallocation function.
typedef struct _PEST_INFORMATION {
  int32_t pestId;
  uint32_t pvt;
  char* path;          // scanned path; "" for lookups; null for buffer scans
  char* name;          // the pest's name
  int32_t sizeMatches; // 1 when the scanned object's size equals fileSize
  uint32_t fileSize;
  uint32_t reserved1;  // never written by the engine
  uint32_t reserved2;  // never written by the engine
} PEST_INFORMATION;

// Filled by efpi2 on a match; owned by the caller.
typedef struct _PEST_MATCH {
  int32_t pestId;
  uint32_t pvt;
  uint32_t imageCrc;
  uint32_t fileSize;
  char name[256];
} PEST_MATCH;

// The descriptive texts of one pest; no text is null.
typedef struct _DETAILED_PEST_INFORMATION {
  int32_t pestId;
  char* extraText;
  char* category;
  char* author;
  char* description;
  char* releaseDate;
} DETAILED_PEST_INFORMATION;

}  // extern "C"

// Calling conventions of the exported forms. Only the 32-bit x86 build has a
// distinct stdcall; elsewhere the keyword is accepted and ignored or absent.
#if defined(_WIN32) && defined(__i386__)
#define QX_CDECL __attribute__((cdecl))
#define QX_STDCALL __attribute__((stdcall))
#else
#define QX_CDECL
#define QX_STDCALL
#endif

// Per-object callback of the folder and archive scans: path, found (1/0),
// the record when found (now owned by the callback) or null, the caller's
// value. Returning 0 stops the current folder or archive.
typedef int32_t(QX_CDECL* QxScanCallback)(char* path, int32_t found, PEST_INFORMATION* info, int32_t user);
typedef int32_t(QX_STDCALL* QxScanCallbackStdcall)(char* path, int32_t found, PEST_INFORMATION* info, int32_t user);

// --- scan events and limits (between the engine, our host and its programs) ---
// Besides the per-object callback, the engine tells its host about every
// object a scan reports, every object it could not fully examine and every
// object it skipped through the exclusion list. The host hands these events
// to the handler a program registered (qxSetScanEventHandler), on the
// walking thread, right where they happen: a QX_EVENT_OBJECT event comes
// immediately before the callback call for the same object on the same
// thread, so a program can pair the two.

// Event kinds.
#define QX_EVENT_OBJECT 1       // an object is about to be reported to the callback
#define QX_EVENT_NOT_SCANNED 2  // an object that could not be fully examined; see reason
#define QX_EVENT_EXCLUDED 3     // a file or folder skipped through the exclusion list

// Reasons of QX_EVENT_NOT_SCANNED.
#define QX_REASON_UNREADABLE_FILE 1      // cannot be opened or read
#define QX_REASON_UNREADABLE_FOLDER 2    // cannot be listed (or not completely)
#define QX_REASON_PATH_TOO_LONG 3        // its path would pass the walk's limit
#define QX_REASON_FOLDER_TOO_DEEP 4      // nested deeper than the walk goes
#define QX_REASON_SPECIAL_FILE 5         // not a regular file (FIFO, device, socket...)
#define QX_REASON_UNREADABLE_ARCHIVE 6   // starts with "PK" but is no readable archive
#define QX_REASON_SCAN_SIZE_LIMIT 7      // the bytes inflated for one top-level file reached the limit
#define QX_REASON_FILE_SIZE_LIMIT 8      // a nested archive larger than may be extracted
#define QX_REASON_FILE_COUNT_LIMIT 9     // the entries of one top-level file reached the limit
#define QX_REASON_DEPTH_LIMIT 10         // an archive nested deeper than the limit
#define QX_REASON_NO_TEMP_FOLDER 11      // a nested archive with no usable temporary folder
#define QX_REASON_ENTRY_UNREADABLE 12    // encrypted, unsupported method, or damaged within its first bytes
#define QX_REASON_ENTRY_DAMAGED 13       // damaged (data, length or CRC) after the first bytes, which are a pest
#define QX_REASON_DUPLICATE_ENTRY 14     // a record pointing at data another record of the archive already named
#define QX_REASON_NESTED_UNREADABLE 15   // a nested archive that cannot be extracted or opened
#define QX_REASON_DIRECTORY_DAMAGED 16   // an archive whose directory disagrees with its end record or stops early
#define QX_REASON_HEADER_MISMATCH 17     // an entry whose local header disagrees with its directory record
#define QX_REASON_LINK_NOT_FOLLOWED 18   // a link (or junction) to a folder, which the walk does not enter

// One event. chain names the object from the outside in: the path on disk,
// then for archive entries the stored name of each entry down to the
// object. The texts live only for the duration of the handler call.
typedef struct _QX_SCAN_EVENT {
  int32_t kind;              // QX_EVENT_*
  int32_t reason;            // QX_REASON_* for QX_EVENT_NOT_SCANNED, else 0
  int32_t user;              // the scan's user value
  int32_t chainLength;       // number of names in chain, at least 1
  const char* const* chain;  // chainLength names, outermost first
  const char* detail;        // a short explanation, or null
} QX_SCAN_EVENT;

typedef void(QX_CDECL* QxScanEventHandler)(const QX_SCAN_EVENT* event);

// Limits of the archive scan, per top-level file (a file found by the walk).
// 0 in a field means "no limit" for that field.
typedef struct _QX_SCAN_LIMITS {
  uint64_t maxScanBytes;   // bytes inflated from all its entries, nested ones included
  uint64_t maxFileBytes;   // size of one nested archive extracted to disk
  uint32_t maxFiles;       // entries looked at, nested ones included
  uint32_t maxRecursion;   // archives inside archives: 1 opens archives inside the file, not deeper
} QX_SCAN_LIMITS;

// Defaults, kept by the host until a program sets others.
#define QX_DEFAULT_MAX_SCAN_BYTES (256ull * 1024 * 1024)
#define QX_DEFAULT_MAX_FILE_BYTES (64ull * 1024 * 1024)
#define QX_DEFAULT_MAX_FILES 10000u
#define QX_DEFAULT_MAX_RECURSION 8u

static_assert(offsetof(QX_SCAN_EVENT, chain) == 16, "QX_SCAN_EVENT.chain");
static_assert(offsetof(QX_SCAN_EVENT, detail) == 16 + sizeof(void*), "QX_SCAN_EVENT.detail");
static_assert(sizeof(QX_SCAN_LIMITS) == 24, "QX_SCAN_LIMITS is 2 x 64 + 2 x 32 bits");
static_assert(offsetof(QX_SCAN_LIMITS, maxFiles) == 16, "QX_SCAN_LIMITS.maxFiles");

// Field layout: 32-bit integers, and pointers of the build's width.
static_assert(sizeof(int32_t) == 4 && sizeof(uint32_t) == 4, "fixed-width fields");
static_assert(offsetof(PEST_INFORMATION, path) == 8, "PEST_INFORMATION.path");
static_assert(offsetof(PEST_INFORMATION, name) == 8 + sizeof(void*), "PEST_INFORMATION.name");
static_assert(offsetof(PEST_MATCH, name) == 16, "PEST_MATCH.name");
static_assert(sizeof(PEST_MATCH) == 272, "PEST_MATCH is 16 + 256 bytes");
static_assert(offsetof(DETAILED_PEST_INFORMATION, extraText) == sizeof(void*), "DETAILED.extraText");
#if defined(__i386__) || defined(_M_IX86)
// The real 32-bit deliverables: every field is 32 bits.
static_assert(sizeof(PEST_INFORMATION) == 32, "PEST_INFORMATION is 8 x 32 bits");
static_assert(offsetof(PEST_INFORMATION, sizeMatches) == 16, "PEST_INFORMATION.sizeMatches");
static_assert(offsetof(PEST_INFORMATION, fileSize) == 20, "PEST_INFORMATION.fileSize");
static_assert(sizeof(DETAILED_PEST_INFORMATION) == 24, "DETAILED_PEST_INFORMATION is 6 x 32 bits");
static_assert(offsetof(DETAILED_PEST_INFORMATION, releaseDate) == 20, "DETAILED.releaseDate");
#endif
