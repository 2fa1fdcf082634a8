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
