// tapwatch's detector window (dialog 129): the wait window, the keystroke
// between two module snapshots, the list of keyboard monitors, the user's
// actions on them, and the folder scans that run on worker threads.
//
// Threading: the window thread owns the dialog and runs the heuristic and
// every action. Folder-scan workers read the safe list and the exclusions
// (both lock themselves) and hand each row's result to the window thread,
// which writes it only while that worker is the newest one.
#pragma once

#include <windows.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "desktop/dialog_win32.h"
#include "tapwatch/keyboard_monitors.h"
#include "tapwatch/keylogger_exclusions.h"
#include "tapwatch/safe_list.h"
#include "tapwatch/suspect_scan.h"

namespace qx::tapwatch {

constexpr char kTapwatchCaption[] = "Tapwatch";
constexpr char kQuellixCaption[] = "Quellix";
constexpr char kWaitWindowClass[] = "QXTWWAITWINDOWCLASS";
constexpr char kWaitWindowText[] = "Quellix is scanning for keyboard loggers ...";
constexpr char kNoneDetectedText[] = "None detected.";
constexpr char kKeyloggerPestName[] = "Generic_KeyLogger";
constexpr char kConditionalQuestion[] =
    "One or more applications were found to be monitoring your keyboard. Would you like to run Tapwatch to deal "
    "with these?";
constexpr char kRemoveQuestion[] =
    "Deleting these files may cause applications on your computer to no longer function correctly. Are you sure "
    "you want to remove these possible keyloggers?";
constexpr char kQuarantineFailedFormat[] = "Quarantine failed! This file could not be copied to %s";
// Shown (in the window only) when the safe list is too large to be read:
// it is then neither used nor saved.
constexpr char kSafeListTooLargeText[] =
    "The list of modules marked safe (qxdkd.dat) is too large to be read. No module is treated as safe, "
    "and the list is left unchanged.";
constexpr char kRebootQuestionFormat[] =
    "The selected keyloggers will be %s when you next reboot your computer. Press Yes to reboot now.";

constexpr UINT_PTR kAnalysisTimerId = 0x9090;
constexpr UINT kAnalysisDelayMs = 2250;
constexpr UINT_PTR kWaitTimerId = 0x9000;
constexpr UINT kWaitMs = 2000;

enum RowImage { kImageSafe = 0, kImageWarning = 1, kImagePest = 2 };

// What lives for the whole run. Made once and never freed: worker threads may
// still hold it while the process ends.
struct DetectorState {
  HINSTANCE instance = nullptr;
  bool quick = false;
  bool conditional = false;
  std::string safe_list_path;  // "qxdkd.dat" beside the program
  SafeList safe_list;
  KeyloggerExclusions exclusions;
  std::mutex exclusions_path_lock;
  std::string exclusions_path;  // found once, then kept
  ScanGeneration generation;
  std::mutex engine_lock;  // one engine call at a time
  int32_t suspect_count = 0;
  std::vector<SnapshotEntry> before;
  std::deque<std::unique_ptr<DetectedModule>> modules;  // the rows' records
};

class DetectorDialog : public desktop::Dialog {
 public:
  explicit DetectorDialog(DetectorState* state) : state_(state) {}

 protected:
  bool OnInit() override;
  bool OnCommand(int id, int code, HWND control) override;
  bool OnClose() override;
  bool OnMessage(UINT message, WPARAM wparam, LPARAM lparam, INT_PTR* result) override;

 private:
  friend struct DetectorAccess;

  void SetUpList();
  void SendKeystroke();
  void Analyse();
  void StartFolderScan();
  void OnRowResult(struct RowResult* result);

  int RowCount() const;
  bool IsRowChecked(int row) const;
  DetectedModule* RowModule(int row) const;
  int InsertRow(const std::string& name, int image, DetectedModule* module);
  void SetRowText(int row, int column, const std::string& text);
  void SetRowImage(int row, int image);

  void Invert();
  void MarkChecked(bool safe);
  void RemoveChecked(bool remove);
  void Sort(int column);
  void ShowContextMenu();

  static LRESULT CALLBACK ListProcedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

  DetectorState* state_;
  HWND list_ = nullptr;
  RECT rect_ = {};
  SortState sort_;
};

// Shows the wait window for about two seconds, running this thread's
// messages meanwhile; returns at once when it cannot be made.
void ShowWaitWindow(HINSTANCE instance);

}  // namespace qx::tapwatch
