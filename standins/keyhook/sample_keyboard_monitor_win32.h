// For end-to-end tests: the sample keyboard monitor (samplekeymon.exe with
// its samplekeyhook.dll) running from a folder of its own, so that a
// keystroke loads that folder's hook DLL into the process that receives it.
// Each copy of the DLL can get a tag byte in its PE header, so that copies
// in different folders have different head checksums (the first 2047
// bytes) while they load and run the same. Test support only; header-only.
//
// A test that starts one must hold the ctest resource lock
// QX_KEYBOARD_HOOK_LOCK (cmake/QxTest.cmake).
#pragma once

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "common/port/wide_win32.h"
#include "desktop/testing/test_program_win32.h"

namespace qx::standins {

constexpr char kSampleKeyMonitorFile[] = "samplekeymon.exe";
constexpr char kSampleKeyHookFile[] = "samplekeyhook.dll";
// The hook DLL's export name without its extension.
constexpr char kSampleKeyHookName[] = "samplekeyhook";

class SampleKeyboardMonitor {
 public:
  // How long the hook may take to be installed: a guard against a hang.
  static constexpr DWORD kHookedWaitMs = 30000;

  SampleKeyboardMonitor() = default;
  // Sets its stop event and waits for the end.
  ~SampleKeyboardMonitor() {
    if (stop_) SetEvent(stop_);
    if (program_) program_->WaitExit();
    program_.reset();  // ends it the hard way if it is still running
    if (stop_) CloseHandle(stop_);
    if (hooked_) CloseHandle(hooked_);
  }
  SampleKeyboardMonitor(const SampleKeyboardMonitor&) = delete;
  SampleKeyboardMonitor& operator=(const SampleKeyboardMonitor&) = delete;

  // Copies samplekeymon.exe and samplekeyhook.dll from bin_folder into
  // folder (created when missing), writes `tag` into the DLL copy's link
  // time stamp (lowest byte), starts the program there with events named
  // after this process and the tag, and waits until its hook is installed.
  // One tag per monitor of a process. A non-empty export_name of the same
  // length as "samplekeyhook.dll" replaces the name the copy's export
  // directory gives (what a detector shows as the module's name). A
  // non-empty hook_folder (UTF-8, any script, any length; created when
  // missing) takes the DLL copy instead of `folder`, and the program loads
  // it from there. False with a reason.
  bool Start(const std::string& bin_folder, const std::string& folder, uint8_t tag, std::string* error,
             const std::string& export_name = "", const std::string& hook_folder = "") {
    folder_ = hook_folder.empty() ? folder : hook_folder;
    std::error_code failure;
    std::filesystem::create_directories(folder, failure);
    std::filesystem::copy_file(bin_folder + "\\" + kSampleKeyMonitorFile, folder + "\\" + kSampleKeyMonitorFile,
                               failure);
    std::ifstream in(bin_folder + "\\" + kSampleKeyHookFile, std::ios::binary);
    std::string dll((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (failure || dll.size() < 0x40) return Fail(error, "cannot copy the sample monitor into " + folder);
    const size_t pe = static_cast<uint8_t>(dll[0x3C]) | static_cast<size_t>(static_cast<uint8_t>(dll[0x3D])) << 8;
    // The stamp must lie within the head checksum's 2047 bytes.
    if (pe + 12 > dll.size() || pe + 12 > 2047 || dll.compare(pe, 4, std::string("PE\0\0", 4)) != 0) {
      return Fail(error, "unexpected hook DLL header");
    }
    dll[pe + 8] = static_cast<char>(tag);  // the file header's TimeDateStamp
    if (!export_name.empty()) {
      const std::string original = std::string(kSampleKeyHookFile) + '\0';
      const size_t at = dll.find(original);
      if (at == std::string::npos || export_name.size() + 1 != original.size()) {
        return Fail(error, "cannot rename the hook DLL's export to " + export_name);
      }
      dll.replace(at, export_name.size(), export_name);
    }
    if (!MakeFolders(folder_) || !WriteWholeFile(DllPath(), dll)) {
      return Fail(error, "cannot write the hook DLL into " + folder_);
    }
    const std::string event = "QxSampleKeyMon" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(tag);
    stop_ = CreateEventA(nullptr, TRUE, FALSE, event.c_str());
    hooked_ = CreateEventA(nullptr, TRUE, FALSE, (event + "Hooked").c_str());
    if (!stop_ || !hooked_) return Fail(error, "cannot create the sample monitor's events");
    program_ = std::make_unique<ui_driver::TestProgram>();
    const std::string arguments = "/event=" + event + (hook_folder.empty() ? "" : " /hookdll=" + Hex(DllPath()));
    if (!program_->Start(folder + "\\" + kSampleKeyMonitorFile, arguments, folder)) {
      return Fail(error, "cannot start the sample monitor");
    }
    if (WaitForSingleObject(hooked_, kHookedWaitMs) != WAIT_OBJECT_0) {
      return Fail(error, "the sample monitor's hook was not installed (exit code " +
                             std::to_string(program_->WaitExit(DWORD{0})) + ")");
    }
    return true;
  }

  // The folder of the hook DLL (what a detector lists).
  const std::string& folder() const { return folder_; }
  std::string DllPath() const { return folder_ + "\\" + kSampleKeyHookFile; }

 private:
  // Every folder of a path, at any length.
  static bool MakeFolders(const std::string& path) {
    for (size_t at = path.find('\\', 3); at != std::string::npos; at = path.find('\\', at + 1)) {
      ::CreateDirectoryW(port::WidePath(path.substr(0, at)).c_str(), nullptr);
    }
    ::CreateDirectoryW(port::WidePath(path).c_str(), nullptr);
    const DWORD attributes = ::GetFileAttributesW(port::WidePath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }
  static bool WriteWholeFile(const std::string& path, const std::string& bytes) {
    HANDLE file = ::CreateFileW(port::WidePath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                    written == bytes.size();
    ::CloseHandle(file);
    return ok;
  }
  // The bytes of text as hexadecimal digits.
  static std::string Hex(const std::string& text) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const char c : text) {
      hex += kDigits[static_cast<unsigned char>(c) >> 4];
      hex += kDigits[static_cast<unsigned char>(c) & 0xF];
    }
    return hex;
  }
  static bool Fail(std::string* error, const std::string& what) {
    *error = what;
    return false;
  }

  std::string folder_;
  HANDLE stop_ = nullptr;
  HANDLE hooked_ = nullptr;
  std::unique_ptr<ui_driver::TestProgram> program_;
};

}  // namespace qx::standins
