// Reading and driving list-view controls of any process. The item and column
// records hold pointers (the text buffer) and pointer-sized fields (item
// data), so the driver writes them into a scratch block in the control's
// process in the layout of that process: the 64-bit one, or the 32-bit one
// for a 32-bit target seen from a 64-bit driver.
#include <windows.h>
// (after windows.h, which it needs)
#include <commctrl.h>

#include <cstddef>
#include <cstring>

#include "desktop/testing/ui_driver_win32.h"
#include "desktop/testing/ui_remote_block_win32.h"

namespace qx::ui_driver {
namespace {

using internal::RemoteBlock;
using internal::Send;
using internal::TargetProcess;

// The list-view item record (LVITEMA) as a 64-bit process reads it.
struct RemoteLvItem64 {
  // Field order and widths follow LVITEMA as a 64-bit process sees it. The explicit pad fields
  // stand in for the compiler's alignment gaps, so this struct has the same layout in a 32-bit or
  // a 64-bit driver build.
  uint32_t mask;
  int32_t iItem;
  int32_t iSubItem;
  uint32_t state;
  uint32_t stateMask;
  // Fills bytes 20 to 23, so the 8-byte pszText lands at offset 24, as the assert below checks.
  uint32_t pad0;
  uint64_t pszText;
  int32_t cchTextMax;
  int32_t iImage;
  uint64_t lParam;
  int32_t iIndent;
  int32_t iGroupId;
  uint32_t cColumns;
  uint32_t pad1;
  uint64_t puColumns;
  uint64_t piColFmt;
  int32_t iGroup;
  uint32_t pad2;
};
// If any pad or field width is wrong, these asserts stop the build. Otherwise the control would
// read the text pointer or lParam from the wrong bytes.
static_assert(sizeof(RemoteLvItem64) == 88, "LVITEMA layout (64-bit)");
static_assert(offsetof(RemoteLvItem64, pszText) == 24, "LVITEMA layout (64-bit)");
static_assert(offsetof(RemoteLvItem64, iImage) == 36, "LVITEMA layout (64-bit)");
static_assert(offsetof(RemoteLvItem64, lParam) == 40, "LVITEMA layout (64-bit)");

// The same as a 32-bit process reads it.
struct RemoteLvItem32 {
  uint32_t mask;
  int32_t iItem;
  int32_t iSubItem;
  uint32_t state;
  uint32_t stateMask;
  // With no padding in this layout, the pointer follows stateMask directly at offset 20. It holds
  // an address in the target's 32-bit address space.
  uint32_t pszText;
  int32_t cchTextMax;
  int32_t iImage;
  uint32_t lParam;
  int32_t iIndent;
  int32_t iGroupId;
  uint32_t cColumns;
  uint32_t puColumns;
  uint32_t piColFmt;
  int32_t iGroup;
};
static_assert(sizeof(RemoteLvItem32) == 60, "LVITEMA layout (32-bit)");
static_assert(offsetof(RemoteLvItem32, pszText) == 20, "LVITEMA layout (32-bit)");
static_assert(offsetof(RemoteLvItem32, lParam) == 32, "LVITEMA layout (32-bit)");

// The list-view column record (LVCOLUMNA), both layouts.
struct RemoteLvColumn64 {
  uint32_t mask;
  int32_t fmt;
  int32_t cx;
  // Pads offset 12 to 16 so the 8-byte pszText is aligned.
  uint32_t pad0;
  uint64_t pszText;
  int32_t cchTextMax;
  int32_t iSubItem;
  int32_t iImage;
  int32_t iOrder;
  int32_t cxMin;
  int32_t cxDefault;
  int32_t cxIdeal;
  // Rounds the record from 52 to 56 bytes, a multiple of its 8-byte alignment.
  uint32_t pad1;
};
static_assert(sizeof(RemoteLvColumn64) == 56, "LVCOLUMNA layout (64-bit)");
static_assert(offsetof(RemoteLvColumn64, pszText) == 16, "LVCOLUMNA layout (64-bit)");

struct RemoteLvColumn32 {
  uint32_t mask;
  int32_t fmt;
  int32_t cx;
  uint32_t pszText;
  int32_t cchTextMax;
  int32_t iSubItem;
  int32_t iImage;
  int32_t iOrder;
  int32_t cxMin;
  int32_t cxDefault;
  int32_t cxIdeal;
};
static_assert(sizeof(RemoteLvColumn32) == 44, "LVCOLUMNA layout (32-bit)");
static_assert(offsetof(RemoteLvColumn32, pszText) == 12, "LVCOLUMNA layout (32-bit)");

struct RemoteRect {
  // Four 32-bit ints with no pointer inside, so one layout serves both 32- and 64-bit targets.
  int32_t left, top, right, bottom;
};
static_assert(sizeof(RemoteRect) == 16, "RECT layout");

// The scratch block: the record first, the text buffer after it.
constexpr size_t kRecordRoom = 128;
// One byte more than kListTextLimit, leaving room for the terminating null.
constexpr size_t kTextRoom = kListTextLimit + 1;
static_assert(sizeof(RemoteLvItem64) <= kRecordRoom && sizeof(RemoteLvColumn64) <= kRecordRoom, "room");

// The fields the driver sets or reads, independent of the layout.
struct ItemRequest {
  // Only the fields a caller sets are copied into the record. Every other record field starts
  // zeroed.
  uint32_t mask = 0;
  int32_t row = 0;
  int32_t column = 0;
  uint32_t state = 0;
  uint32_t state_mask = 0;
  bool with_text = false;
  // Results.
  int32_t image = -1;
  uint64_t data = 0;
};

// Writes the item record (and points it at the text buffer when asked),
// sends `message` with wparam, reads the record (and the text) back.
bool ItemCall(HWND list, UINT message, WPARAM wparam, ItemRequest* request, std::string* text,
              DWORD_PTR* result) {
  // Opens the list's process and allocates one block holding the record and the text buffer. The
  // block is freed when this function returns, on every path.
  TargetProcess process(list);
  if (!process.ok()) return false;
  RemoteBlock block(process.handle(), kRecordRoom + kTextRoom);
  if (!block.ok()) return false;
  // The record layout is chosen per target, not per driver build. A 64-bit driver talking to a
  // WOW64 list must send the 60-byte 32-bit record.
  const bool narrow = process.Is32BitFrom64();
  // An address inside the target process. It is only stored in the record, never dereferenced
  // here.
  const uint64_t text_address = static_cast<uint64_t>(block.At(kRecordRoom));
  const char empty[1] = {'\0'};
  // Writes a null before the call, so the read-back text is empty when the control writes no text.
  if (request->with_text && !block.Write(kRecordRoom, empty, 1)) return false;
  DWORD_PTR value = 0;
  if (narrow) {
    RemoteLvItem32 item{};
    item.mask = request->mask;
    item.iItem = request->row;
    item.iSubItem = request->column;
    item.state = request->state;
    item.stateMask = request->state_mask;
    if (request->with_text) {
      // Stored in the 32-bit pointer field the target reads.
      item.pszText = static_cast<uint32_t>(text_address);
      item.cchTextMax = static_cast<int32_t>(kTextRoom);
    }
    // Write, send and read back run in order and stop at the first failure. The record the control
    // filled in then replaces the local copy.
    if (!block.Write(0, &item, sizeof item) || !Send(list, message, wparam, block.At(0), &value) ||
        !block.Read(0, &item, sizeof item)) {
      return false;
    }
    // Copied whatever the mask was. Callers rely only on the field their mask asked for.
    request->image = item.iImage;
    request->data = item.lParam;
  } else {
    RemoteLvItem64 item{};
    item.mask = request->mask;
    item.iItem = request->row;
    item.iSubItem = request->column;
    item.state = request->state;
    item.stateMask = request->state_mask;
    if (request->with_text) {
      item.pszText = text_address;
      item.cchTextMax = static_cast<int32_t>(kTextRoom);
    }
    if (!block.Write(0, &item, sizeof item) || !Send(list, message, wparam, block.At(0), &value) ||
        !block.Read(0, &item, sizeof item)) {
      return false;
    }
    request->image = item.iImage;
    request->data = item.lParam;
  }
  if (text) {
    char buffer[kTextRoom] = {};
    // Reads the whole buffer, not just the string, because the text length is not taken from the
    // message result.
    if (!block.Read(kRecordRoom, buffer, kTextRoom)) return false;
    // Forces a terminator in case the control filled all kTextRoom bytes.
    buffer[kTextRoom - 1] = '\0';
    text->assign(buffer, strnlen(buffer, kTextRoom));
  }
  if (result) *result = value;
  return true;
}

// When ListRowCount fails it returns -1, so every row counts as out of range.
bool InRange(HWND list, int row) { return row >= 0 && row < ListRowCount(list); }

HWND HeaderOf(HWND list) {
  DWORD_PTR header = 0;
  // LVM_GETHEADER replies with the header window handle. A zero reply becomes nullptr.
  if (!Send(list, LVM_GETHEADER, 0, 0, &header)) return nullptr;
  return reinterpret_cast<HWND>(header);
}

}  // namespace

int ListRowCount(HWND list) {
  DWORD_PTR count = 0;
  // Gives -1 only when the message fails or times out. An empty list gives 0.
  if (!Send(list, LVM_GETITEMCOUNT, 0, 0, &count)) return -1;
  return static_cast<int>(count);
}

// Only the row and negative columns are checked here. The control receives the column as iSubItem
// and writes the cell text into the buffer.
bool ReadListText(HWND list, int row, int column, std::string* text) {
  if (!InRange(list, row) || column < 0) return false;
  ItemRequest request;
  request.row = row;
  request.column = column;
  request.with_text = true;
  return ItemCall(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(row), &request, text, nullptr);
}

std::string ListText(HWND list, int row, int column) {
  std::string text;
  // An unreadable cell and an empty cell both come back as "".
  return ReadListText(list, row, column, &text) ? text : std::string();
}

bool ReadListImage(HWND list, int row, int* image) {
  if (!InRange(list, row)) return false;
  ItemRequest request;
  request.mask = LVIF_IMAGE;
  request.row = row;
  DWORD_PTR ok = 0;
  // LVM_GETITEMA replies zero on failure, so a zero reply is treated like a failed send.
  if (!ItemCall(list, LVM_GETITEMA, 0, &request, nullptr, &ok) || !ok) return false;
  *image = request.image;
  return true;
}

bool ReadListItemData(HWND list, int row, uint64_t* data) {
  if (!InRange(list, row)) return false;
  ItemRequest request;
  request.mask = LVIF_PARAM;
  request.row = row;
  DWORD_PTR ok = 0;
  if (!ItemCall(list, LVM_GETITEMA, 0, &request, nullptr, &ok) || !ok) return false;
  *data = request.data;
  return true;
}

int ListCheckState(HWND list, int row) {
  if (!InRange(list, row)) return -1;
  DWORD_PTR state = 0;
  if (!Send(list, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_STATEIMAGEMASK, &state)) return -1;
  // The state image index sits in bits 12 to 15. For example, a state of 0x2000 gives index 2,
  // which yields 1. Index 1 yields 0, and any index above 1 also yields 1.
  const unsigned image = (static_cast<unsigned>(state) & LVIS_STATEIMAGEMASK) >> 12;
  if (image == 0) return -1;  // no state image: no check box
  return image == 1 ? 0 : 1;
}

bool SetListCheck(HWND list, int row, bool checked) {
  if (!InRange(list, row)) return false;
  ItemRequest request;
  // INDEXTOSTATEIMAGEMASK(2) is 0x2000, the same index that ListCheckState reads back as checked.
  request.state = INDEXTOSTATEIMAGEMASK(checked ? 2 : 1);
  request.state_mask = LVIS_STATEIMAGEMASK;
  if (!ItemCall(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), &request, nullptr, nullptr)) return false;
  // Success means the control now reports the wanted state. A list without check boxes reports -1,
  // so the set counts as failed.
  return ListCheckState(list, row) == (checked ? 1 : 0);
}

// Reads every column's text, then the image, item data and check state. *out is written only when
// all of these reads succeed.
bool ReadListRow(HWND list, int row, ListRow* out) {
  ListRow result;
  const int columns = ListColumnCount(list);
  if (columns < 0 || !InRange(list, row)) return false;
  for (int column = 0; column < columns; ++column) {
    std::string text;
    if (!ReadListText(list, row, column, &text)) return false;
    result.texts.push_back(std::move(text));
  }
  uint64_t data = 0;
  if (!ReadListImage(list, row, &result.image) || !ReadListItemData(list, row, &data)) return false;
  // Only whether lParam is nonzero is kept. The value itself is dropped.
  result.has_data = data != 0;
  result.checked = ListCheckState(list, row);
  *out = std::move(result);
  return true;
}

bool ReadListRows(HWND list, std::vector<ListRow>* rows) {
  const int count = ListRowCount(list);
  if (count < 0) return false;
  // All or nothing: one unreadable row fails the whole call and leaves *rows untouched. An empty
  // list yields an empty vector.
  std::vector<ListRow> result(static_cast<size_t>(count));
  for (int row = 0; row < count; ++row) {
    if (!ReadListRow(list, row, &result[static_cast<size_t>(row)])) return false;
  }
  *rows = std::move(result);
  return true;
}

int FindListRow(HWND list, int column, const std::string& text) {
  const int count = ListRowCount(list);
  // If the count is -1 the loop never runs and the result is -1. Rows whose cell cannot be read
  // are skipped, and the first exact match wins.
  for (int row = 0; row < count; ++row) {
    std::string cell;
    if (ReadListText(list, row, column, &cell) && cell == text) return row;
  }
  return -1;
}

int ListColumnCount(HWND list) {
  HWND header = HeaderOf(list);
  if (!header) return -1;
  DWORD_PTR count = 0;
  if (!Send(header, HDM_GETITEMCOUNT, 0, 0, &count)) return -1;
  // Going through LONG_PTR keeps a -1 reply negative, which the range checks in the callers
  // reject.
  return static_cast<int>(static_cast<LONG_PTR>(count));
}

// heading must be non-null, while width may be null.
bool ReadListColumn(HWND list, int column, std::string* heading, int* width) {
  if (column < 0 || column >= ListColumnCount(list)) return false;
  TargetProcess process(list);
  if (!process.ok()) return false;
  RemoteBlock block(process.handle(), kRecordRoom + kTextRoom);
  if (!block.ok()) return false;
  const uint64_t text_address = static_cast<uint64_t>(block.At(kRecordRoom));
  const uint32_t mask = LVCF_TEXT | LVCF_WIDTH;
  const char empty[1] = {'\0'};
  // As in ItemCall, the null makes an absent heading read back as "".
  if (!block.Write(kRecordRoom, empty, 1)) return false;
  DWORD_PTR ok = 0;
  int cx = 0;
  if (process.Is32BitFrom64()) {
    RemoteLvColumn32 record{};
    record.mask = mask;
    record.pszText = static_cast<uint32_t>(text_address);
    record.cchTextMax = static_cast<int32_t>(kTextRoom);
    if (!block.Write(0, &record, sizeof record) ||
        !Send(list, LVM_GETCOLUMNA, static_cast<WPARAM>(column), block.At(0), &ok) || !ok ||
        !block.Read(0, &record, sizeof record)) {
      return false;
    }
    cx = record.cx;
  } else {
    RemoteLvColumn64 record{};
    record.mask = mask;
    record.pszText = text_address;
    record.cchTextMax = static_cast<int32_t>(kTextRoom);
    if (!block.Write(0, &record, sizeof record) ||
        !Send(list, LVM_GETCOLUMNA, static_cast<WPARAM>(column), block.At(0), &ok) || !ok ||
        !block.Read(0, &record, sizeof record)) {
      return false;
    }
    cx = record.cx;
  }
  char buffer[kTextRoom] = {};
  if (!block.Read(kRecordRoom, buffer, kTextRoom)) return false;
  buffer[kTextRoom - 1] = '\0';
  heading->assign(buffer, strnlen(buffer, kTextRoom));
  if (width) *width = cx;
  return true;
}

bool ClickListColumn(HWND list, int column) {
  HWND header = HeaderOf(list);
  // The bounds check also rejects every column when ListColumnCount fails with -1.
  if (!header || column < 0 || column >= ListColumnCount(list)) return false;
  TargetProcess process(header);
  if (!process.ok()) return false;
  // Only a RECT travels, which has no pointers, so no 32-bit variant is needed.
  RemoteBlock block(process.handle(), sizeof(RemoteRect));
  RemoteRect rect{};
  DWORD_PTR ok = 0;
  if (!block.ok() || !block.Write(0, &rect, sizeof rect) ||
      !Send(header, HDM_GETITEMRECT, static_cast<WPARAM>(column), block.At(0), &ok) || !ok ||
      !block.Read(0, &rect, sizeof rect) || rect.right <= rect.left) {
    return false;
  }
  // Clicks the centre of the item: left 100, right 200, top 0, bottom 24 gives (150, 12).
  const LPARAM at = MAKELPARAM((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
  // The messages are posted, so this returns true once both are queued, before the header handles
  // the click.
  return PostMessageA(header, WM_LBUTTONDOWN, MK_LBUTTON, at) && PostMessageA(header, WM_LBUTTONUP, 0, at);
}

}  // namespace qx::ui_driver
