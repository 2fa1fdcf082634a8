// For tapwatch's Windows tests: making and removing files at paths of any
// script and length through the wide calls (the scratch folder's own
// removal stops at the classic 259 characters). Header-only.
#pragma once

#include <windows.h>

#include <string>

#include "common/port/wide_win32.h"

namespace qx::tapwatch::testing {

// Creates every folder of a path (UTF-8); true when it is a folder then.
inline bool MakeFolders(const std::string& folder) {
  for (size_t at = folder.find('\\', 3); at != std::string::npos; at = folder.find('\\', at + 1)) {
    ::CreateDirectoryW(port::WidePath(folder.substr(0, at)).c_str(), nullptr);
  }
  ::CreateDirectoryW(port::WidePath(folder).c_str(), nullptr);
  const DWORD attributes = ::GetFileAttributesW(port::WidePath(folder).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Copies a file, making the target's folders.
inline bool CopyTo(const std::string& from, const std::string& to) {
  return MakeFolders(to.substr(0, to.find_last_of('\\'))) &&
         ::CopyFileW(port::WidePath(from).c_str(), port::WidePath(to).c_str(), FALSE) != FALSE;
}

// Removes a folder and everything in it; true when it is gone.
inline bool RemoveTree(const std::string& folder) {
  WIN32_FIND_DATAW found;
  HANDLE search = ::FindFirstFileW(port::WidePath(folder + "\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::string path = folder + "\\" + port::Narrow(name);
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        RemoveTree(path);
      } else {
        ::SetFileAttributesW(port::WidePath(path).c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(port::WidePath(path).c_str());
      }
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
  }
  ::RemoveDirectoryW(port::WidePath(folder).c_str());
  return ::GetFileAttributesW(port::WidePath(folder).c_str()) == INVALID_FILE_ATTRIBUTES;
}

}  // namespace qx::tapwatch::testing
