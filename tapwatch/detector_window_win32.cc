/*
 * Runs the keyboard-monitor detector dialog: OnInit shows a short wait window, snapshots the
 * loaded modules and sends a synthetic F24 press, and a timer later runs Analyse, which compares a
 * second snapshot through FindKeyboardMonitors and lists the result. A worker thread then scans
 * each suspect's folder with the engine and sends each row's outcome back as kRowResultMessage; a
 * generation ticket makes older workers stop and their late answers be dropped. Each row's lParam
 * points to a DetectedModule kept in the shared DetectorState, which is how results, sorting and
 * the mark, quarantine and delete commands find it.
 */
#include "tapwatch/detector_window_win32.h"

#include <commctrl.h>
#include <shellapi.h>

#include <new>

#include "common/port/directory_search.h"
#include "common/port/file_system.h"
#include "common/port/text.h"
#include "common/port/wide_win32.h"
#include "desktop/folder_readers.h"
#include "desktop/main_program_launcher.h"
#include "desktop/mem_scanner_options.h"
#include "desktop/message_box.h"
#include "host/qxserver.h"
#include "tapwatch/quarantine.h"
#include "tapwatch/system_win32.h"
#include "tapwatch/tapwatch_res.h"

namespace qx::tapwatch {

// One row's folder-scan result, handed from a worker to the window thread.
struct RowResult {
  // The generation ticket of the scan that produced this result; stale tickets are ignored.
  uint64_t ticket;
  // The row's lParam, used to find the row again after any sort.
  const DetectedModule* module;
  std::string text;  // empty: only the image changes
  int image;
};

namespace {

// Sent, not posted, by the worker, so the RowResult it points to is still alive while the window
// thread handles it.
constexpr UINT kRowResultMessage = WM_APP + 0x90;
constexpr int kImageCount = 3;
// Exit goes through IDOK, so the context menu's exit and the OK button both save the safe list.
constexpr int kExitCommand = IDOK;

struct Column {
  const char* heading;
  int width;
};
// Column indexes match SetRowText's: 1 file, 2 folder scan result, 3 folder.
constexpr Column kColumns[] = {{"Name", 150}, {"File", 100}, {"Pest(s) In Folder", 125}, {"Path", 250}};

// The list's procedure before ours; one detector window per process.
WNDPROC g_list_procedure = nullptr;
// Set in OnInit so the list's static subclass procedure can reach the dialog.
DetectorDialog* g_dialog = nullptr;

// The message with its one "%s" replaced by argument.
std::string Format(const char* format, const std::string& argument) {
  // Only the first "%s" is replaced; a format without one comes back unchanged.
  std::string text = format;
  const size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, argument);
  return text;
}

std::string ModulePath(const DetectedModule& module) { return module.folder + "\\" + module.file_name; }

// The engine takes ANSI paths; at most this many bytes.
constexpr size_t kEnginePathLimit = 32767;

// What the folder scan found among the programs directly in a folder.
struct FolderFinding {
  std::string pest;           // the first known pest's name; empty: none
  bool all_scanned = true;  // false: some program could not be handed to the engine
};

// Finds the first known pest among the programs directly in folder. A
// program whose path has no ANSI form the engine can open (exact, or the
// short form) is not scanned, and the finding says so.
FolderFinding FirstPestInFolder(DetectorState* state, const std::string& folder, uint64_t ticket) {
  // A folder that cannot be listed gives no pest and all_scanned still true.
  FolderFinding finding;
  port::DirectorySearch search;
  if (!search.OpenSingle(folder + "\\*.EXE")) return finding;
  port::DirectoryEntry found;
  while (search.Next(&found)) {
    if (found.is_directory || found.is_folder_link) continue;
    if (!state->generation.IsCurrent(ticket)) break;  // a newer scan does the work
    // A name the listing could not carry (is_special) has no path to give.
    std::string engine_path;
    if (found.is_special || !port::AnsiPathFor(folder + "\\" + found.name, kEnginePathLimit, &engine_path)) {
      finding.all_scanned = false;
      continue;
    }
    // Engine calls are serialized because an older worker may still be scanning when a newer one
    // starts.
    std::lock_guard<std::mutex> lock(state->engine_lock);
    PEST_INFORMATION* pest = qxScanSingleFile(engine_path.c_str());
    if (pest != nullptr) {
      // An unnamed pest shows as "?", since an empty pest name would read as no finding.
      finding.pest = pest->name != nullptr && pest->name[0] != '\0' ? port::AnsiToUtf8(pest->name) : "?";
      qxDeallocatePestInformation(pest);
      break;
    }
  }
  return finding;
}

struct WorkerStart {
  DetectorState* state;
  HWND dialog;
  HWND list;
  uint64_t ticket;
};

DWORD WINAPI ScanSuspectFolders(void* parameter) {
  // The worker owns its start block and frees it when it returns.
  std::unique_ptr<WorkerStart> start(static_cast<WorkerStart*>(parameter));
  DetectorState* state = start->state;
  const uint64_t ticket = start->ticket;
  // The rows that exist now; their records live to the end of the run.
  std::vector<const DetectedModule*> modules;
  // SendMessage from this thread is handled on the window thread, so reading the rows waits until
  // that thread pumps messages.
  const int count = static_cast<int>(::SendMessageA(start->list, LVM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    LVITEMA item = {};
    item.mask = LVIF_PARAM;
    item.iItem = i;
    if (::SendMessageA(start->list, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item))) {
      modules.push_back(reinterpret_cast<const DetectedModule*>(item.lParam));
    }
  }
  for (const DetectedModule* module : modules) {
    if (module == nullptr) continue;  // a placeholder row
    if (!state->generation.IsCurrent(ticket)) break;
    if (!state->exclusions.Loaded()) {
      std::string path;
      {
        std::lock_guard<std::mutex> lock(state->exclusions_path_lock);
        // The exclusions path is looked up once and shared under its lock; a failed lookup leaves
        // it empty and is tried again for the next row.
        if (state->exclusions_path.empty()) state->exclusions_path = desktop::LocateSuiteFile(kExclusionFileName);
        path = state->exclusions_path;
      }
      if (!path.empty()) state->exclusions.Load(path);  // a failure is tried again on the next row
    }
    RowResult result{ticket, module, "", kImageSafe};
    if (IsKnownSafeModule(*module, state->exclusions, state->safe_list)) {
      result.text = kKnownSafeText;
    } else {
      // Before the slow folder scan the row gets the warning image alone; the empty text leaves
      // column 2 as it was.
      RowResult scanning{ticket, module, "", kImageWarning};
      ::SendMessageA(start->dialog, kRowResultMessage, 0, reinterpret_cast<LPARAM>(&scanning));
      const FolderFinding finding = FirstPestInFolder(state, module->folder, ticket);
      if (!finding.pest.empty()) {
        result.text = finding.pest;
        result.image = kImagePest;
      } else {
        // No pest: the text says whether every program in the folder reached the engine.
        result.text = finding.all_scanned ? kNoKnownPestsText : kNotAllScannedText;
        result.image = kImageWarning;
      }
    }
    ::SendMessageA(start->dialog, kRowResultMessage, 0, reinterpret_cast<LPARAM>(&result));
  }
  return 0;
}

HICON LoadIconSized(HINSTANCE instance, int id, int size) {
  return static_cast<HICON>(::LoadImageA(instance, MAKEINTRESOURCEA(id), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
}

HIMAGELIST MakeImageList(HINSTANCE instance, int size) {
  // Icons are added in the order safe, warning, pest, which fixes each one's image index.
  HIMAGELIST images = ::ImageList_Create(size, size, ILC_MASK | ILC_COLOR32, kImageCount, kImageCount);
  if (images == nullptr) return nullptr;
  for (int id : {IDI_TW_SAFE, IDI_TW_WARNING, IDI_TW_PEST}) {
    HICON icon = LoadIconSized(instance, id, size);
    ::ImageList_AddIcon(images, icon);
    // The image list keeps its own copy of the icon, so ours is destroyed at once.
    if (icon != nullptr) ::DestroyIcon(icon);
  }
  return images;
}

int CALLBACK CompareItems(LPARAM a, LPARAM b, LPARAM sort) {
  const SortState* state = reinterpret_cast<const SortState*>(sort);
  return CompareRows(reinterpret_cast<const DetectedModule*>(a), reinterpret_cast<const DetectedModule*>(b),
                     state->column, state->descending);
}

DWORD Attributes(const std::string& path) { return ::GetFileAttributesW(port::WidePath(path).c_str()); }

// What lies at a quarantine target, as the free-name rule asks.
TargetState QuarantineTargetState(const std::string& source, const std::string& target) {
  // Nothing at the target means the name is free; otherwise the bytes decide between the same file
  // and another one.
  if (Attributes(target) == INVALID_FILE_ATTRIBUTES) return TargetState::kFree;
  return SameFileContent(source, target) ? TargetState::kSameBytes : TargetState::kOther;
}

// Copies source to a quarantine target. A copy of the same bytes already
// there is kept as it is (copying over it would fail when it is read-only).
// The new copy is never left read-only, whatever the source's attributes,
// so the next quarantine or a cleaning can replace or remove it.
bool CopyToQuarantine(const std::string& source, const std::string& target) {
  if (QuarantineTargetState(source, target) == TargetState::kSameBytes) return true;
  const std::wstring wide_target = port::WidePath(target);
  if (!::CopyFileW(port::WidePath(source).c_str(), wide_target.c_str(), FALSE)) return false;
  const DWORD attributes = ::GetFileAttributesW(wide_target.c_str());
  // Only the read-only bit is cleared; other attributes copied from the source stay.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    ::SetFileAttributesW(wide_target.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  }
  return true;
}

// Opens a folder in the shell's file window. The shell takes no "\\?\"
// form, so a folder too long for it is opened by its short form.
void ExploreFolder(HWND owner, const std::string& folder) {
  std::string path = folder;
  std::string short_form;
  if (path.size() >= MAX_PATH && port::ShortPath(folder, MAX_PATH - 1, &short_form)) path = short_form;
  ::ShellExecuteW(owner, L"explore", port::Widen(path).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace

bool DetectorDialog::OnInit() {
  g_dialog = this;
  ::GetWindowRect(hwnd(), &rect_);
  list_ = Item(IDC_TW_LIST);
  SetUpList();

  // The wait window runs its own message loop and returns only after its timer, so the snapshot
  // below comes after that pause.
  ShowWaitWindow(state_->instance);
  state_->before = TakeModuleSnapshot();
  // The keystroke falls between the two snapshots, the second taken by Analyse when the timer
  // fires.
  SendKeystroke();
  state_->safe_list.Load(state_->safe_list_path);
  // A placeholder row with no module shows the scan in progress until Analyse clears the list.
  InsertRow(kScanningText, kImageWarning, nullptr);
  ::SetTimer(hwnd(), kAnalysisTimerId, kAnalysisDelayMs, nullptr);
  // Quick mode moves the dialog to the bottom with zero width and one pixel of height; rect_,
  // taken above, lets Analyse restore the full size.
  if (state_->quick) ::SetWindowPos(hwnd(), HWND_BOTTOM, 0, 0, 0, 1, SWP_NOMOVE | SWP_NOACTIVATE);
  return true;
}

void DetectorDialog::SetUpList() {
  const DWORD extended = LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT;
  ::SendMessageA(list_, LVM_SETEXTENDEDLISTVIEWSTYLE, extended, extended);
  HINSTANCE instance = state_->instance;
  HIMAGELIST big = MakeImageList(instance, ::GetSystemMetrics(SM_CXICON));
  HIMAGELIST small = MakeImageList(instance, ::GetSystemMetrics(SM_CXSMICON));
  ::SendMessageA(list_, LVM_SETIMAGELIST, LVSIL_NORMAL, reinterpret_cast<LPARAM>(big));
  ::SendMessageA(list_, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(small));
  ::SendMessageA(hwnd(), WM_SETICON, ICON_BIG,
                 reinterpret_cast<LPARAM>(LoadIconSized(instance, IDI_TW_WINDOW, ::GetSystemMetrics(SM_CXICON))));
  ::SendMessageA(hwnd(), WM_SETICON, ICON_SMALL,
                 reinterpret_cast<LPARAM>(LoadIconSized(instance, IDI_TW_WINDOW, ::GetSystemMetrics(SM_CXSMICON))));

  for (int i = 0; i < static_cast<int>(sizeof kColumns / sizeof kColumns[0]); ++i) {
    std::wstring heading = port::Widen(kColumns[i].heading);
    LVCOLUMNW column = {};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    column.pszText = heading.data();
    column.cx = kColumns[i].width;
    column.iSubItem = i;
    ::SendMessageW(list_, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
  }
  // The list is subclassed so a right click opens the context menu; the previous procedure is kept
  // for all other handling.
  g_list_procedure = reinterpret_cast<WNDPROC>(
      ::SetWindowLongPtrA(list_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&DetectorDialog::ListProcedure)));
}

void DetectorDialog::SendKeystroke() {
  ::SetActiveWindow(hwnd());
  ::SetForegroundWindow(hwnd());
  // The window that is foreground after these calls gets the foreground back after the key press.
  HWND noted = ::GetForegroundWindow();
  INPUT keys[2] = {};
  for (INPUT& key : keys) {
    key.type = INPUT_KEYBOARD;
    key.ki.wVk = VK_F24;
    key.ki.wScan = 0x87;
    key.ki.dwFlags = KEYEVENTF_EXTENDEDKEY;
  }
  // The second input is the same key released.
  keys[1].ki.dwFlags |= KEYEVENTF_KEYUP;
  ::SendInput(2, keys, sizeof(INPUT));
  ::SetForegroundWindow(noted);
  ::SendMessageA(hwnd(), WM_KEYDOWN, 0, 0);
  ::SendMessageA(hwnd(), WM_KEYUP, 0, 0);
}

// The timer is killed first so the analysis runs once; the placeholder rows go with the cleared
// list.
void DetectorDialog::Analyse() {
  ::KillTimer(hwnd(), kAnalysisTimerId);
  ::SendMessageA(list_, LVM_DELETEALLITEMS, 0, 0);

  const std::vector<SnapshotEntry> after = TakeModuleSnapshot();
  SafeList* safe_list = &state_->safe_list;
  const MonitorResult found = FindKeyboardMonitors(
      state_->before, after,
      SystemMonitorServices([safe_list](const std::string& path) { return safe_list->Find(path) >= 0; }));
  // The first snapshot is not needed again.
  state_->before.clear();
  for (const MonitorRow& row : found.rows) {
    // Each record is owned by state_->modules and outlives its row, which holds only a pointer.
    DetectedModule* module = new (std::nothrow) DetectedModule(row.module);
    if (module == nullptr) continue;
    state_->modules.emplace_back(module);
    const int index = InsertRow(module->display_name, kImageSafe, module);
    // A row that could not be inserted is skipped, but its record stays owned.
    if (index < 0) continue;
    SetRowText(index, 1, module->file_name);
    SetRowText(index, 2, row.known_safe ? kKnownSafeText : kScanningText);
    SetRowText(index, 3, module->folder);
  }
  // Added, not assigned, to the count the dialog ends with.
  state_->suspect_count += found.suspect_count;
  if (found.rows.empty()) InsertRow(kNoneDetectedText, kImageSafe, nullptr);

  // Conditional mode asks whether to go on when suspects exist: yes restores the size saved in
  // OnInit and keeps the window on top, no turns conditional mode off.
  if (state_->conditional && state_->suspect_count > 0) {
    if (desktop::AskYesNo(kQuellixCaption, kConditionalQuestion, desktop::MessageIcon::kQuestion, hwnd())) {
      ::SetWindowPos(hwnd(), HWND_TOPMOST, 0, 0, rect_.right - rect_.left, rect_.bottom - rect_.top, SWP_NOMOVE);
    } else {
      state_->conditional = false;
    }
  }
  // Quick mode ends here with the suspect count as the dialog's result, unless suspects exist and
  // the user chose to go on.
  if (state_->quick && (state_->suspect_count == 0 || !state_->conditional)) {
    End(state_->suspect_count);
    return;
  }
  if (state_->safe_list.too_large()) desktop::ShowError(kTapwatchCaption, kSafeListTooLargeText, hwnd());
  StartFolderScan();
}

void DetectorDialog::StartFolderScan() {
  // Start() issues a new ticket, after which running workers' tickets are no longer current.
  auto* start = new (std::nothrow) WorkerStart{state_, hwnd(), list_, state_->generation.Start()};
  if (start == nullptr) return;
  // The thread is not waited for, so its handle is closed at once; failing to start leaves the
  // rows as they are.
  HANDLE thread = ::CreateThread(nullptr, 0, &ScanSuspectFolders, start, 0, nullptr);
  if (thread == nullptr) {
    delete start;
    return;
  }
  ::CloseHandle(thread);
}

void DetectorDialog::OnRowResult(RowResult* result) {
  // A newer scan rewrites every row; an older one's late answers are dropped.
  if (!state_->generation.IsCurrent(result->ticket)) return;
  LVFINDINFOA find = {};
  find.flags = LVFI_PARAM;
  find.lParam = reinterpret_cast<LPARAM>(result->module);
  // Rows are found by their module pointer, not index, since sorting can move them; -1 searches
  // from the first row.
  const int row = static_cast<int>(::SendMessageA(list_, LVM_FINDITEMA, static_cast<WPARAM>(-1),
                                                  reinterpret_cast<LPARAM>(&find)));
  // A row no longer in the list ignores the result.
  if (row < 0) return;
  SetRowImage(row, result->image);
  if (!result->text.empty()) SetRowText(row, 2, result->text);
}

int DetectorDialog::RowCount() const { return static_cast<int>(::SendMessageA(list_, LVM_GETITEMCOUNT, 0, 0)); }

bool DetectorDialog::IsRowChecked(int row) const {
  const UINT state = static_cast<UINT>(::SendMessageA(list_, LVM_GETITEMSTATE, row, LVIS_STATEIMAGEMASK));
  // Bits 12 and up hold the state image index: 1 is unchecked, 2 checked; anything but 1,
  // including no state image, counts as checked.
  return (state >> 12) != 1;
}

DetectedModule* DetectorDialog::RowModule(int row) const {
  LVITEMA item = {};
  item.mask = LVIF_PARAM;
  item.iItem = row;
  if (!::SendMessageA(list_, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item))) return nullptr;
  return reinterpret_cast<DetectedModule*>(item.lParam);
}

int DetectorDialog::InsertRow(const std::string& name, int image, DetectedModule* module) {
  std::wstring text = port::Widen(name);
  LVITEMW item = {};
  item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
  // Rows are appended at the end.
  item.iItem = RowCount();
  item.pszText = text.data();
  item.iImage = image;
  item.lParam = reinterpret_cast<LPARAM>(module);
  return static_cast<int>(::SendMessageW(list_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
}

void DetectorDialog::SetRowText(int row, int column, const std::string& text) {
  std::wstring wide = port::Widen(text);
  LVITEMW item = {};
  item.iSubItem = column;
  item.pszText = wide.data();
  ::SendMessageW(list_, LVM_SETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
}

void DetectorDialog::SetRowImage(int row, int image) {
  LVITEMA item = {};
  item.mask = LVIF_IMAGE;
  item.iItem = row;
  item.iImage = image;
  ::SendMessageA(list_, LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&item));
}

void DetectorDialog::Invert() {
  const int count = RowCount();
  for (int row = 0; row < count; ++row) {
    const bool unchecked = !IsRowChecked(row);
    LVITEMA item = {};
    item.stateMask = LVIS_STATEIMAGEMASK;
    // Unchecked rows become checked (index 2) and the rest unchecked (index 1).
    item.state = INDEXTOSTATEIMAGEMASK(unchecked ? 2 : 1);
    ::SendMessageA(list_, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&item));
  }
}

void DetectorDialog::MarkChecked(bool safe) {
  bool seen = false;
  const int count = RowCount();
  for (int row = 0; row < count; ++row) {
    if (!IsRowChecked(row)) continue;
    seen = true;
    const DetectedModule* module = RowModule(row);
    // Placeholder rows have no module but still count as a checked row.
    if (module == nullptr) continue;
    if (safe) {
      state_->safe_list.Add(ModulePath(*module));
    } else {
      const int32_t index = state_->safe_list.Find(ModulePath(*module));
      if (index >= 0) state_->safe_list.Remove(index);
    }
  }
  state_->safe_list.Save(state_->safe_list_path);  // a failure is silent
  // A rescan redoes every row's status against the changed safe list.
  if (seen) StartFolderScan();
}

void DetectorDialog::RemoveChecked(bool remove) {
  int done = 0;
  bool confirmed = false;
  const int count = RowCount();
  for (int row = 0; row < count; ++row) {
    if (!IsRowChecked(row)) continue;
    const DetectedModule* module = RowModule(row);
    if (module == nullptr) continue;
    // One confirmation covers all checked rows; No stops before any is handled.
    if (!confirmed) {
      if (!desktop::AskYesNo(kTapwatchCaption, kRemoveQuestion, desktop::MessageIcon::kQuestion, hwnd())) break;
      confirmed = true;
    }
    const std::string source = ModulePath(*module);
    bool copied = true;
    if (!remove) {
      const std::string folder = QuarantineFolder(desktop::ReadSuiteFolders());
      if (!folder.empty()) ::CreateDirectoryW(port::WidePath(folder).c_str(), nullptr);  // it may exist
      // The free-name rule looks at each candidate target through QuarantineTargetState.
      std::string target = folder.empty() ? "" : QuarantineTarget(folder, module->file_name, [&](const std::string& t) {
        return QuarantineTargetState(source, t);
      });
      copied = !target.empty() && CopyToQuarantine(source, target);
      if (!copied) {
        // With no target the message still names where the copy would have gone, such as
        // kQuarantineFolderName plus the file name when no quarantine folder is found.
        if (target.empty()) target = (folder.empty() ? std::string(kQuarantineFolderName) : folder) + "\\" +
                                     module->file_name;
        desktop::ShowError(kTapwatchCaption, Format(kQuarantineFailedFormat, target), hwnd());
      }
    }
    // In delete mode copied stays true, so the file is always scheduled for deletion.
    if (copied) {
      desktop::DeleteAtNextBoot(source);  // its result is not needed: the file counts as handled
      ++done;
    }
    // The main program is started for every confirmed row, also when the quarantine copy failed.
    desktop::MemScannerOptions options;
    options.interactive = 1;
    options.remove = remove ? 1 : 0;
    options.quarantine = remove ? 0 : 1;
    desktop::LaunchMainProgram(source, options, kKeyloggerPestName);
  }
  // The reboot question comes only when at least one file was scheduled for deletion.
  if (done > 0 &&
      desktop::AskYesNo(kTapwatchCaption, Format(kRebootQuestionFormat, remove ? "deleted" : "quarantined"),
                        desktop::MessageIcon::kInformation, hwnd())) {
    ::ExitWindowsEx(EWX_REBOOT, 0);
  }
}

void DetectorDialog::Sort(int column) {
  // sort_ is updated by Click and passed to CompareItems as its third argument.
  sort_.Click(column);
  ::SendMessageA(list_, LVM_SORTITEMS, reinterpret_cast<WPARAM>(&sort_), reinterpret_cast<LPARAM>(&CompareItems));
}

void DetectorDialog::ShowContextMenu() {
  HMENU menu = ::LoadMenuA(state_->instance, MAKEINTRESOURCEA(IDR_TW_LIST_MENU));
  if (menu == nullptr) return;
  POINT at;
  ::GetCursorPos(&at);
  // TPM_RETURNCMD makes the menu return the chosen command instead of posting it.
  const int command = static_cast<int>(::TrackPopupMenu(::GetSubMenu(menu, 0), TPM_RIGHTBUTTON | TPM_RETURNCMD,
                                                        at.x, at.y, 0, list_, nullptr));
  ::DestroyMenu(menu);
  // Exit is posted as the OK command so it takes the same path, saving the safe list.
  if (command == IDM_TW_EXIT) {
    ::PostMessageA(hwnd(), WM_COMMAND, MAKEWPARAM(kExitCommand, BN_CLICKED), 0);
  } else if (command == IDM_TW_BROWSE_FOLDER) {
    // The browsed row is the selection mark; with none, nothing opens.
    const int row = static_cast<int>(::SendMessageA(list_, LVM_GETSELECTIONMARK, 0, 0));
    const DetectedModule* module = row >= 0 ? RowModule(row) : nullptr;
    if (module != nullptr) ExploreFolder(hwnd(), module->folder);
  }
}

LRESULT CALLBACK DetectorDialog::ListProcedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // The menu is shown on button down, and the message still reaches the list's own procedure.
  if (message == WM_RBUTTONDOWN && g_dialog != nullptr) g_dialog->ShowContextMenu();
  return ::CallWindowProcA(g_list_procedure, hwnd, message, wparam, lparam);
}

bool DetectorDialog::OnCommand(int id, int /*code*/, HWND /*control*/) {
  switch (id) {
    case kExitCommand:
      // Only OK saves here; cancel and close end without saving, though marking already saved the
      // list.
      state_->safe_list.Save(state_->safe_list_path);
      End(state_->suspect_count);
      return true;
    case IDCANCEL: End(state_->suspect_count); return true;
    case IDC_TW_MARK_SAFE: MarkChecked(true); return true;
    case IDC_TW_MARK_UNSAFE: MarkChecked(false); return true;
    case IDC_TW_QUARANTINE: RemoveChecked(false); return true;
    case IDC_TW_DELETE: RemoveChecked(true); return true;
    case IDC_TW_INVERT: Invert(); return true;
    default: return false;
  }
}

bool DetectorDialog::OnClose() {
  End(state_->suspect_count);
  return true;
}

bool DetectorDialog::OnMessage(UINT message, WPARAM wparam, LPARAM lparam, INT_PTR* result) {
  switch (message) {
    case WM_TIMER:
      // Other timers fall through to default handling.
      if (wparam != kAnalysisTimerId) return false;
      Analyse();
      *result = 0;
      return true;
    case kRowResultMessage:
      OnRowResult(reinterpret_cast<RowResult*>(lparam));
      *result = 0;
      return true;
    case WM_NOTIFY: {
      const NMHDR* header = reinterpret_cast<const NMHDR*>(lparam);
      // Only column clicks on the detector list sort.
      if (header->hwndFrom != list_ || header->code != LVN_COLUMNCLICK) return false;
      Sort(reinterpret_cast<const NMLISTVIEW*>(lparam)->iSubItem);
      *result = 0;
      return true;
    }
    default: return false;
  }
}

// --- the wait window -----------------------------------------------------------

namespace {

LRESULT CALLBACK WaitWindowProcedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    // The timer set at creation decides how long the wait window stays.
    case WM_CREATE: ::SetTimer(hwnd, kWaitTimerId, kWaitMs, nullptr); return 0;
    case WM_TIMER:
      // Posting quit ends the loop in ShowWaitWindow, which then unregisters the class.
      if (wparam == kWaitTimerId) {
        ::KillTimer(hwnd, kWaitTimerId);
        ::PostQuitMessage(0);
        ::DestroyWindow(hwnd);
        return 0;
      }
      break;
    default: break;
  }
  return ::DefWindowProcA(hwnd, message, wparam, lparam);
}

}  // namespace

void ShowWaitWindow(HINSTANCE instance) {
  WNDCLASSA window_class = {};
  window_class.lpfnWndProc = &WaitWindowProcedure;
  window_class.hInstance = instance;
  window_class.hCursor = ::LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // the arrow
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
  window_class.lpszClassName = kWaitWindowClass;
  ::RegisterClassA(&window_class);

  RECT work = {};
  ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  constexpr int kWidth = 200, kHeight = 76;
  const int x = (work.right - work.left) / 2 - kWidth / 2;
  const int y = (work.bottom - work.top) / 2 - kHeight / 2;
  HWND window = ::CreateWindowExA(0, kWaitWindowClass, kWaitWindowText, WS_POPUP | WS_BORDER | WS_VISIBLE, x, y,
                                  kWidth, kHeight, nullptr, nullptr, instance, nullptr);
  // Without a window there is no wait: the class is unregistered and the call returns at once.
  if (window == nullptr) {
    ::UnregisterClassA(kWaitWindowClass, instance);
    return;
  }
  RECT client = {};
  ::GetClientRect(window, &client);
  ::CreateWindowExA(0, "STATIC", kWaitWindowText, WS_CHILD | WS_VISIBLE | WS_BORDER | SS_CENTER, 0, 0,
                    client.right, client.bottom, window, nullptr, instance, nullptr);
  ::ShowWindow(window, SW_SHOW);
  ::UpdateWindow(window);
  MSG message;
  // This loop blocks the caller until the timer posts quit, so OnInit waits kWaitMs here.
  while (::GetMessageA(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageA(&message);
  }
  ::UnregisterClassA(kWaitWindowClass, instance);
}

}  // namespace qx::tapwatch
