// BMStrStr.dll: the byte-sequence search library the keylogger detector
// links against, standing in for the outside one.
//
//   int32_t BMBinBin(const void* text, uint32_t text_length,
//                    const void* pattern, uint32_t pattern_length)
//
// cdecl, exported under the plain name "BMBinBin". Returns 1 when `pattern`
// occurs within the first `text_length` bytes at `text`, else 0. An empty
// pattern occurs; a null pointer with a non-zero length is "not found". Reads
// nothing outside the two ranges; no state, safe on any thread.
#include <cstdint>

#include "standins/bmstrstr/byte_search.h"

extern "C" __declspec(dllexport) int32_t BMBinBin(const void* text, uint32_t text_length, const void* pattern,
                                                  uint32_t pattern_length) {
  if ((text == nullptr && text_length != 0) || (pattern == nullptr && pattern_length != 0)) return 0;
  const size_t at = qx::standins::ByteSearch(static_cast<const uint8_t*>(text), text_length,
                                             static_cast<const uint8_t*>(pattern), pattern_length);
  return at != qx::standins::kNotFound ? 1 : 0;
}
