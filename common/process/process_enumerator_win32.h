// Windows side of the process lister: the run-time bound PSAPI and Tool Help
// entry points, and the Tool Help records defined here rather than taken
// from tlhelp32.h. For Win32 code only (the memory scanner and keylogger
// detector walk modules with these bindings themselves).
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

#include "common/process/process_enumerator.h"

namespace qx {

// Tool Help's process entry, wide form (PROCESSENTRY32W). 556 bytes in the
// 32-bit build; the heap id widens it to 568 in the 64-bit build.
struct ProcessEntry32W {
  DWORD dwSize;
  DWORD cntUsage;
  DWORD th32ProcessID;
  ULONG_PTR th32DefaultHeapID;
  DWORD th32ModuleID;
  DWORD cntThreads;
  DWORD th32ParentProcessID;
  LONG pcPriClassBase;
  DWORD dwFlags;
  WCHAR szExeFile[MAX_PATH];
};

// Tool Help's module entry, wide form (MODULEENTRY32W). 1064 bytes in the
// 32-bit build, 1080 in the 64-bit build.
struct ModuleEntry32W {
  DWORD dwSize;
  DWORD th32ModuleID;
  DWORD th32ProcessID;
  DWORD GlblcntUsage;
  DWORD ProccntUsage;
  BYTE* modBaseAddr;
  DWORD modBaseSize;
  HMODULE hModule;
  WCHAR szModule[256];
  WCHAR szExePath[MAX_PATH];
};

#if !defined(_WIN64)
static_assert(sizeof(ProcessEntry32W) == 556, "PROCESSENTRY32W layout");
static_assert(offsetof(ProcessEntry32W, szExeFile) == 36, "PROCESSENTRY32W layout");
static_assert(sizeof(ModuleEntry32W) == 1064, "MODULEENTRY32W layout");
static_assert(offsetof(ModuleEntry32W, szExePath) == 544, "MODULEENTRY32W layout");
#else
static_assert(sizeof(ProcessEntry32W) == 568, "PROCESSENTRY32W layout");
static_assert(sizeof(ModuleEntry32W) == 1080, "MODULEENTRY32W layout");
#endif

// CreateToolhelp32Snapshot flags.
constexpr DWORD kSnapProcesses = 0x00000002;  // TH32CS_SNAPPROCESS
constexpr DWORD kSnapModules = 0x00000008;    // TH32CS_SNAPMODULE

using EnumProcessesFn = BOOL(WINAPI*)(DWORD* ids, DWORD bytes, DWORD* bytes_needed);
using EnumProcessModulesFn = BOOL(WINAPI*)(HANDLE process, HMODULE* modules, DWORD bytes, DWORD* bytes_needed);
using GetModuleFileNameExWFn = DWORD(WINAPI*)(HANDLE process, HMODULE module, LPWSTR name, DWORD size);
using GetModuleBaseNameWFn = DWORD(WINAPI*)(HANDLE process, HMODULE module, LPWSTR name, DWORD size);
using CreateToolhelp32SnapshotFn = HANDLE(WINAPI*)(DWORD flags, DWORD process_id);
using Process32FirstWFn = BOOL(WINAPI*)(HANDLE snapshot, ProcessEntry32W* entry);
using Process32NextWFn = BOOL(WINAPI*)(HANDLE snapshot, ProcessEntry32W* entry);
using Module32FirstWFn = BOOL(WINAPI*)(HANDLE snapshot, ModuleEntry32W* entry);
using Module32NextWFn = BOOL(WINAPI*)(HANDLE snapshot, ModuleEntry32W* entry);
using QueryFullProcessImageNameWFn = BOOL(WINAPI*)(HANDLE process, DWORD flags, LPWSTR name, DWORD* size);

// The longest path the wide functions give (characters, terminator
// included): the "\\?\" form's limit.
constexpr DWORD kMaxWidePathChars = 32768;


// Null until bound. Libraries, once loaded, are never released. All names
// come through the wide functions.
struct ProcessEnumerator::Bindings {
  HMODULE psapi = nullptr;
  EnumProcessesFn enum_processes = nullptr;
  EnumProcessModulesFn enum_process_modules = nullptr;
  GetModuleFileNameExWFn get_module_file_name_ex = nullptr;
  GetModuleBaseNameWFn get_module_base_name = nullptr;

  HMODULE kernel32 = nullptr;
  CreateToolhelp32SnapshotFn create_snapshot = nullptr;
  Process32FirstWFn process_first = nullptr;
  Process32NextWFn process_next = nullptr;
  Module32FirstWFn module_first = nullptr;
  Module32NextWFn module_next = nullptr;
  // Bound with either back end where the system has it (Vista on); null
  // otherwise: the whole path of a process's executable at any length.
  QueryFullProcessImageNameWFn query_full_image_name = nullptr;
};

// The whole path of the module (null: the process's executable) as UTF-8
// without a "\\?\" prefix, through GetModuleFileNameExW into a buffer that
// grows until the name fits (at most kMaxWidePathChars); empty when it
// cannot be read or bindings lack the function.
std::string ModuleFileName(const ProcessEnumerator::Bindings& b, HANDLE process, HMODULE module);

// The whole path of the process's executable through
// QueryFullProcessImageNameW (the process opened with query rights); empty
// when the system lacks the function or the call fails.
std::string FullProcessImageName(const ProcessEnumerator::Bindings& b, HANDLE process);

// A module's file name (GetModuleBaseNameW) as UTF-8; empty when unknown.
std::string ModuleBaseName(const ProcessEnumerator::Bindings& b, HANDLE process, HMODULE module);

// The part of a path after its last backslash (the whole text without one).
std::string AfterLastBackslash(const std::string& path);

}  // namespace qx
