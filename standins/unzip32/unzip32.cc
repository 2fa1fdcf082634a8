// The unpacking library over the suite's ZIP reader.
#include "crumbwatch/unzip32_api.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "common/port/text.h"
#include "common/zip/zip_reader.h"

namespace {

constexpr char kPasswordPrompt[] = "Enter password: ";

// The reader names entries with "\" between folders.
bool FindMember(const qx::ZipReader& reader, const char* member, uint32_t* index) {
  std::string wanted(member);
  for (char& c : wanted) {
    if (c == '/') c = '\\';
  }
  std::string name;
  for (uint32_t i = 0; i < reader.Count(); ++i) {
    if (reader.EntryInfo(i, &name, nullptr) && name == wanted) {
      *index = i;
      return true;
    }
  }
  return false;
}

bool AskPassword(UzpUserFunctions* functions, const char* member, std::string* password) {
  if (functions == nullptr || functions->password == nullptr) return false;
  char buffer[kUzpPasswordBufferSize] = {};
  // A non-zero answer from the callback counts as refusal and unpacks nothing.
  if (functions->password(buffer, kUzpPasswordBufferSize, kPasswordPrompt, member) != 0) return false;
  buffer[kUzpPasswordBufferSize - 1] = '\0';  // the callback may have filled it
  password->assign(buffer);
  return true;
}

// Only encrypted entries ask for a password, so a plain member unpacks without calling the
// callback; both paths cap the member at kUzpMaxMemberSize.
bool Unpack(const char* archive, const char* member, UzpUserFunctions* functions, UzpBuffer* buffer) {
  qx::ZipReader reader;
  uint32_t index = 0;
  // Callers name the archive in the ANSI code page; the reader takes UTF-8.
  if (!reader.Open(qx::port::AnsiToUtf8(archive)) || !FindMember(reader, member, &index)) return false;
  std::vector<uint8_t> content;
  if (reader.IsEncrypted(index)) {
    std::string password;
    if (!AskPassword(functions, member, &password)) return false;
    if (!reader.ExtractToMemoryWithPassword(index, password, &content, kUzpMaxMemberSize)) return false;
  } else if (!reader.ExtractToMemory(index, &content, kUzpMaxMemberSize)) {
    return false;
  }
  // malloc pairs with the free in UzpFreeMemBuffer; the extra byte holds a terminating zero so
  // callers may read the text as a C string, and an empty member still gets a one-byte buffer.
  char* text = static_cast<char*>(std::malloc(content.size() + 1));
  if (text == nullptr) return false;
  if (!content.empty()) std::memcpy(text, content.data(), content.size());
  text[content.size()] = '\0';
  // length counts the content without the zero.
  buffer->length = static_cast<uint32_t>(content.size());
  buffer->text = text;
  return true;
}

}  // namespace

extern "C" {

int32_t QX_UZ_CALL Wiz_Init(void*, UzpUserFunctions*) { return 1; }

int32_t QX_UZ_CALL Wiz_SetOpts(void*) { return 1; }

int32_t QX_UZ_CALL Wiz_SingleEntryUnzip(int32_t, char**, int32_t, char**, void*, UzpUserFunctions*) { return 0; }

int32_t QX_UZ_CALL Wiz_UnzipToMemory(const char* archive, const char* member, UzpUserFunctions* functions,
                                     UzpBuffer* buffer) {
  // The buffer is emptied before any other check and Unpack fills it only on success, so every
  // failure returns 0 with length 0 and text null.
  if (buffer == nullptr) return 0;
  buffer->length = 0;
  buffer->text = nullptr;
  if (archive == nullptr || member == nullptr) return 0;
  try {
    return Unpack(archive, member, functions, buffer) ? 1 : 0;
  } catch (...) {  // nothing may escape into the caller
    return 0;
  }
}

// Freeing null does nothing, so a buffer already freed or zeroed is accepted.
void QX_UZ_CALL UzpFreeMemBuffer(UzpBuffer* buffer) {
  if (buffer == nullptr) return;
  std::free(buffer->text);
  buffer->text = nullptr;
  buffer->length = 0;
}

}  // extern "C"
