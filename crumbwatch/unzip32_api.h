// The unpacking library "unzip32.dll" as the cookie cleaner binds it by name
// at run time: five entry points, the user-functions record of callbacks and
// the length-and-pointer buffer of a member unpacked into memory. Every entry
// point and callback uses the platform's standard calling convention
// (__stdcall on 32-bit Windows; the export names carry no decoration).
// Entry points answer non-zero for success.
#pragma once

#include <cstddef>
#include <cstdint>

#ifdef _WIN32
#define QX_UZ_CALL __stdcall
#else
#define QX_UZ_CALL
#endif

#if defined(_WIN32) && defined(QX_UNZIP32_BUILDING)
#define QX_UZ_EXPORT __declspec(dllexport)
#else
#define QX_UZ_EXPORT
#endif

extern "C" {

// Shows library output; the caller's version may print nothing. Returns 0.
typedef int32_t(QX_UZ_CALL* UzpPrintFunction)(const char* text, uint32_t length);
typedef void(QX_UZ_CALL* UzpSoundFunction)(void);
// Asked whether `name` may be replaced; 1: yes.
typedef int32_t(QX_UZ_CALL* UzpReplaceFunction)(char* name);
// Asked for the password of an encrypted member: writes a zero-terminated
// password of at most size - 1 characters into `buffer` and returns 0; any
// other result means no password is given (the member is not unpacked).
typedef int32_t(QX_UZ_CALL* UzpPasswordFunction)(char* buffer, int32_t size, const char* prompt,
                                                 const char* member);
// Told about each member listed; thirteen arguments this library never sends.
typedef void(QX_UZ_CALL* UzpMessageFunction)(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                                             uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                                             uintptr_t);
typedef int32_t(QX_UZ_CALL* UzpServiceFunction)(const char* name, uint32_t size);

// The caller's callbacks, in this order. Unused ones may be null; `further`
// starts at zero and is neither read nor written by this library.
struct UzpUserFunctions {
  UzpPrintFunction print;
  UzpSoundFunction sound;
  UzpReplaceFunction replace;
  UzpPasswordFunction password;
  UzpMessageFunction message;
  UzpServiceFunction service;
  uintptr_t further[8];
};

// A member unpacked into memory: `length` bytes at `text`, followed by a
// terminating zero. Owned by the library until UzpFreeMemBuffer.
struct UzpBuffer {
  uint32_t length;
  char* text;
};

static_assert(offsetof(UzpUserFunctions, password) == 3 * sizeof(void*), "callback order");
static_assert(offsetof(UzpUserFunctions, service) == 5 * sizeof(void*), "callback order");
static_assert(sizeof(UzpUserFunctions) == 14 * sizeof(void*), "record size");
static_assert(offsetof(UzpBuffer, text) == sizeof(void*), "buffer layout");
static_assert(sizeof(UzpBuffer) == 2 * sizeof(void*), "buffer layout");
#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(UzpUserFunctions) == 56 && sizeof(UzpBuffer) == 8, "32-bit layout");
#endif

// Sets up the library for a caller's options and callbacks; returns 1. The
// memory unpacking below needs no set-up.
QX_UZ_EXPORT int32_t QX_UZ_CALL Wiz_Init(void* options, UzpUserFunctions* functions);
// Takes the caller's unpacking options; returns 1. Memory unpacking takes
// none.
QX_UZ_EXPORT int32_t QX_UZ_CALL Wiz_SetOpts(void* options);
// Unpacking members to files is not offered: returns 0 and writes nothing.
QX_UZ_EXPORT int32_t QX_UZ_CALL Wiz_SingleEntryUnzip(int32_t file_count, char** files, int32_t exclude_count,
                                                     char** excludes, void* options, UzpUserFunctions* functions);
// Unpacks the member named `member` (stored name, "/" between folders) of
// the archive at `archive` into a new buffer: *buffer gets its length and
// text with a terminating zero. An encrypted member is decrypted with the
// password that functions->password gives. Returns non-zero on success; 0
// (with *buffer zeroed) when an argument is null, the archive cannot be read,
// the member is missing, larger than kUzpMaxMemberSize, damaged, or the
// password is refused or wrong.
QX_UZ_EXPORT int32_t QX_UZ_CALL Wiz_UnzipToMemory(const char* archive, const char* member,
                                                  UzpUserFunctions* functions, UzpBuffer* buffer);
// Releases a buffer filled by Wiz_UnzipToMemory and zeroes it; a zeroed or
// null buffer is left alone.
QX_UZ_EXPORT void QX_UZ_CALL UzpFreeMemBuffer(UzpBuffer* buffer);

}  // extern "C"

// Largest member unpacked into memory.
constexpr uint32_t kUzpMaxMemberSize = 16u * 1024 * 1024;
// Size of the buffer handed to the password callback.
constexpr int32_t kUzpPasswordBufferSize = 256;
