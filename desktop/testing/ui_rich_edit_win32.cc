// Reading a rich-edit control of any process: its text through WM_GETTEXT,
// its character formats through a scratch block in the control's process.
#include <cstddef>

#include "desktop/testing/ui_driver_win32.h"
#include "desktop/testing/ui_remote_block_win32.h"

namespace qx::ui_driver {
namespace {

using internal::RemoteBlock;
using internal::Send;
using internal::TargetProcess;

// Rich-edit messages and flags (the control's interface, version 2.0).
constexpr UINT kEmExGetSel = WM_USER + 52;
constexpr UINT kEmExSetSel = WM_USER + 55;
constexpr UINT kEmGetCharFormat = WM_USER + 58;
constexpr WPARAM kScfSelection = 0x0001;

constexpr DWORD kCfmBold = 0x00000001;
constexpr DWORD kCfmItalic = 0x00000002;
constexpr DWORD kCfmUnderline = 0x00000004;
constexpr DWORD kCfmStrikeOut = 0x00000008;
constexpr DWORD kCfmSize = 0x80000000;
constexpr DWORD kCfmColor = 0x40000000;
constexpr DWORD kCfmFace = 0x20000000;
constexpr DWORD kCfeAutoColor = 0x40000000;

// The control's character range and its extended character format, as the
// control reads and writes them in its own process: no pointers inside, so
// the layout is the same for 32- and 64-bit targets.
struct RemoteCharRange {
  int32_t cpMin;
  int32_t cpMax;
};
static_assert(sizeof(RemoteCharRange) == 8, "CHARRANGE layout");

constexpr size_t kFaceNameSize = 32;
struct RemoteCharFormat2 {
  uint32_t cbSize;
  uint32_t dwMask;
  uint32_t dwEffects;
  int32_t yHeight;
  int32_t yOffset;
  uint32_t crTextColor;
  uint8_t bCharSet;
  uint8_t bPitchAndFamily;
  char szFaceName[kFaceNameSize];
  uint16_t wWeight;
  int16_t sSpacing;
  uint32_t crBackColor;
  uint32_t lcid;
  uint32_t dwReserved;
  int16_t sStyle;
  uint16_t wKerning;
  uint8_t bUnderlineType;
  uint8_t bAnimation;
  uint8_t bRevAuthor;
  uint8_t bReserved1;
};
static_assert(sizeof(RemoteCharFormat2) == 84, "CHARFORMAT2A layout");
static_assert(offsetof(RemoteCharFormat2, szFaceName) == 26, "CHARFORMAT2A layout");
static_assert(offsetof(RemoteCharFormat2, wWeight) == 58, "CHARFORMAT2A layout");
static_assert(offsetof(RemoteCharFormat2, crBackColor) == 64, "CHARFORMAT2A layout");
static_assert(offsetof(RemoteCharFormat2, sStyle) == 76, "CHARFORMAT2A layout");

// The scratch block in the target: the saved selection, the wanted one and
// the format.
struct Scratch {
  RemoteCharRange saved;
  RemoteCharRange wanted;
  RemoteCharFormat2 format;
};

void Unpack(const RemoteCharFormat2& raw, CharFormat* format) {
  CharFormat f;
  const uint32_t mask = raw.dwMask;
  f.uniform_face = (mask & kCfmFace) != 0;
  f.uniform_color = (mask & kCfmColor) != 0;
  f.uniform_bold = (mask & kCfmBold) != 0;
  f.uniform_italic = (mask & kCfmItalic) != 0;
  f.uniform_underline = (mask & kCfmUnderline) != 0;
  f.uniform_height = (mask & kCfmSize) != 0;
  size_t face_length = 0;
  while (face_length < kFaceNameSize && raw.szFaceName[face_length] != '\0') ++face_length;
  f.face_name.assign(raw.szFaceName, face_length);
  f.color = raw.crTextColor;
  f.auto_color = (raw.dwEffects & kCfeAutoColor) != 0;
  f.bold = (raw.dwEffects & kCfmBold) != 0;
  f.italic = (raw.dwEffects & kCfmItalic) != 0;
  f.underline = (raw.dwEffects & kCfmUnderline) != 0;
  f.strike_out = (raw.dwEffects & kCfmStrikeOut) != 0;
  f.height_twips = raw.yHeight;
  *format = std::move(f);
}

}  // namespace

bool ReadRichText(HWND rich_edit, std::string* text) {
  std::string raw;
  if (!ReadText(rich_edit, &raw)) return false;
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;  // CR LF counts as one
    out.push_back(raw[i] == '\r' ? '\n' : raw[i]);
  }
  *text = std::move(out);
  return true;
}

bool ReadCharFormat(HWND rich_edit, int32_t begin, int32_t end, CharFormat* format) {
  if (begin < 0 || end <= begin) return false;
  TargetProcess process(rich_edit);
  if (!process.ok()) return false;
  RemoteBlock block(process.handle(), sizeof(Scratch));
  Scratch scratch{};
  scratch.wanted = {begin, end};
  scratch.format.cbSize = sizeof(RemoteCharFormat2);
  bool ok = false;
  if (block.ok() && block.Write(0, &scratch, sizeof scratch) &&
      Send(rich_edit, kEmExGetSel, 0, block.At(offsetof(Scratch, saved)), nullptr) &&
      Send(rich_edit, kEmExSetSel, 0, block.At(offsetof(Scratch, wanted)), nullptr)) {
    ok = Send(rich_edit, kEmGetCharFormat, kScfSelection, block.At(offsetof(Scratch, format)), nullptr) &&
         block.Read(offsetof(Scratch, format), &scratch.format, sizeof scratch.format);
    Send(rich_edit, kEmExSetSel, 0, block.At(offsetof(Scratch, saved)), nullptr);
    if (ok) Unpack(scratch.format, format);
  }
  return ok;
}

}  // namespace qx::ui_driver
