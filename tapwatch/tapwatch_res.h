// Resource ids of tapwatch (included by the resource compiler and C++).
#pragma once

#define IDD_TW_DETECTOR 129
#define IDC_TW_LIST 1000
#define IDC_TW_DELETE 1002
#define IDC_TW_INVERT 1003
#define IDC_TW_MARK_UNSAFE 1004
#define IDC_TW_MARK_SAFE 1005
#define IDC_TW_QUARANTINE 1006

#define IDR_TW_LIST_MENU 1000
#define IDM_TW_EXIT 105
#define IDM_TW_BROWSE_FOLDER 132

#define IDI_TW_WINDOW 108
#define IDI_TW_SAFE 131
#define IDI_TW_PEST 133
#define IDI_TW_WARNING 134
