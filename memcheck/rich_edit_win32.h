// The few rich edit 2.0 messages and records the pest-information dialog
// uses, declared here so the dialog depends only on <windows.h>. Values and
// layouts are those of the "RichEdit20A" control in riched20.dll.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace qx::memcheck::rich_edit {

constexpr char kLibrary[] = "riched20.dll";

constexpr UINT kSetSelection = WM_USER + 55;     // EM_EXSETSEL: lparam -> CharRange
constexpr UINT kSetCharFormat = WM_USER + 68;    // EM_SETCHARFORMAT: wparam scope, lparam -> CharFormat2A

// Scope of kSetCharFormat.
constexpr WPARAM kScopeSelection = 0x0001;  // SCF_SELECTION
constexpr WPARAM kScopeAll = 0x0004;        // SCF_ALL

// CharFormat2A::mask bits.
constexpr DWORD kMaskBold = 0x00000001;
constexpr DWORD kMaskItalic = 0x00000002;
constexpr DWORD kMaskUnderline = 0x00000004;
constexpr DWORD kMaskStrikeOut = 0x00000008;
constexpr DWORD kMaskProtected = 0x00000010;
constexpr DWORD kMaskLink = 0x00000020;
constexpr DWORD kMaskColor = 0x40000000;
constexpr DWORD kMaskFace = 0x20000000;
constexpr DWORD kMaskEffects = kMaskBold | kMaskItalic | kMaskUnderline | kMaskStrikeOut | kMaskProtected |
                               kMaskLink | kMaskColor;

// CharFormat2A::effects bits.
constexpr DWORD kEffectBold = 0x00000001;
constexpr DWORD kEffectItalic = 0x00000002;

struct CharRange {
  LONG min;
  LONG max;
};

// CHARFORMAT2A: the CHARFORMATA part (60 bytes) followed by the 2.0 fields.
struct CharFormat2A {
  UINT size;
  DWORD mask;
  DWORD effects;
  LONG height;
  LONG offset;
  COLORREF color;
  BYTE char_set;
  BYTE pitch_and_family;
  char face_name[32];
  WORD weight;
  SHORT spacing;
  COLORREF back_color;
  LCID lcid;
  DWORD reserved;
  SHORT style;
  WORD kerning;
  BYTE underline_type;
  BYTE animation;
  BYTE rev_author;
  BYTE reserved1;
};
static_assert(sizeof(CharFormat2A) == 84, "CHARFORMAT2A is 84 bytes");
static_assert(offsetof(CharFormat2A, face_name) == 26, "CHARFORMAT2A.szFaceName");
static_assert(offsetof(CharFormat2A, weight) == 58, "CHARFORMAT2A.wWeight");

}  // namespace qx::memcheck::rich_edit
