// Windows side of the process lister: the run-time bound PSAPI and Tool Help
// entry points, and the Tool Help records defined here rather than taken
// from tlhelp32.h. For Win32 code only (the memory scanner and keylogger
// detector walk modules with these bindings themselves).
#pragma once

#include <windows.h>

#include <cstddef>

#include "common/process/process_enumerator.h"

namespace qx {

// Tool Help's process entry, ANSI form (PROCESSENTRY32). 296 bytes in the
// 32-bit build; the heap id widens it to 304 in the 64-bit build.
struct ProcessEntry32A {
  DWORD dwSize;
  DWORD cntUsage;
  DWORD th32ProcessID;
  ULONG_PTR th32DefaultHeapID;
  DWORD th32ModuleID;
  DWORD cntThreads;
  DWORD th32ParentProcessID;
  LONG pcPriClassBase;
  DWORD dwFlags;
  CHAR szExeFile[MAX_PATH];
};

// Tool Help's module entry, ANSI form (MODULEENTRY32). 548 bytes in the
// 32-bit build, 568 in the 64-bit build.
struct ModuleEntry32A {
  DWORD dwSize;
  DWORD th32ModuleID;
  DWORD th32ProcessID;
  DWORD GlblcntUsage;
  DWORD ProccntUsage;
  BYTE* modBaseAddr;
  DWORD modBaseSize;
  HMODULE hModule;
  CHAR szModule[256];
  CHAR szExePath[MAX_PATH];
};

#if !defined(_WIN64)
static_assert(sizeof(ProcessEntry32A) == 296, "PROCESSENTRY32 layout");
static_assert(offsetof(ProcessEntry32A, szExeFile) == 36, "PROCESSENTRY32 layout");
static_assert(sizeof(ModuleEntry32A) == 548, "MODULEENTRY32 layout");
static_assert(offsetof(ModuleEntry32A, szExePath) == 288, "MODULEENTRY32 layout");
#else
static_assert(sizeof(ProcessEntry32A) == 304, "PROCESSENTRY32 layout");
static_assert(sizeof(ModuleEntry32A) == 568, "MODULEENTRY32 layout");
#endif

// CreateToolhelp32Snapshot flags.
constexpr DWORD kSnapProcesses = 0x00000002;  // TH32CS_SNAPPROCESS
constexpr DWORD kSnapModules = 0x00000008;    // TH32CS_SNAPMODULE

using EnumProcessesFn = BOOL(WINAPI*)(DWORD* ids, DWORD bytes, DWORD* bytes_needed);
using EnumProcessModulesFn = BOOL(WINAPI*)(HANDLE process, HMODULE* modules, DWORD bytes, DWORD* bytes_needed);
using GetModuleFileNameExAFn = DWORD(WINAPI*)(HANDLE process, HMODULE module, LPSTR name, DWORD size);
using GetModuleBaseNameAFn = DWORD(WINAPI*)(HANDLE process, HMODULE module, LPSTR name, DWORD size);
using CreateToolhelp32SnapshotFn = HANDLE(WINAPI*)(DWORD flags, DWORD process_id);
using Process32FirstFn = BOOL(WINAPI*)(HANDLE snapshot, ProcessEntry32A* entry);
using Process32NextFn = BOOL(WINAPI*)(HANDLE snapshot, ProcessEntry32A* entry);
using Module32FirstFn = BOOL(WINAPI*)(HANDLE snapshot, ModuleEntry32A* entry);
using Module32NextFn = BOOL(WINAPI*)(HANDLE snapshot, ModuleEntry32A* entry);

// Null until bound. Libraries, once loaded, are never released.
struct ProcessEnumerator::Bindings {
  HMODULE psapi = nullptr;
  EnumProcessesFn enum_processes = nullptr;
  EnumProcessModulesFn enum_process_modules = nullptr;
  GetModuleFileNameExAFn get_module_file_name_ex = nullptr;
  GetModuleBaseNameAFn get_module_base_name = nullptr;

  HMODULE kernel32 = nullptr;
  CreateToolhelp32SnapshotFn create_snapshot = nullptr;
  Process32FirstFn process_first = nullptr;
  Process32NextFn process_next = nullptr;
  Module32FirstFn module_first = nullptr;
  Module32NextFn module_next = nullptr;
};

}  // namespace qx
