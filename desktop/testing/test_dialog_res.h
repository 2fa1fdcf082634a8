// Resource numbers of the UI test driver's test dialog (read by windres and C++).
#pragma once

#define IDD_QX_DRIVER_TEST 1101
#define IDD_QX_DRIVER_INNER 1102

#define IDC_QX_EDIT 1201
#define IDC_QX_CHECK 1202
#define IDC_QX_SHOW_BOX 1203
#define IDC_QX_OPEN_INNER 1204
#define IDC_QX_ANSWER 1205
#define IDC_QX_CLICKS 1206
#define IDC_QX_RICH 1207
#define IDC_QX_LIST 1208
#define IDC_QX_LIST_EVENT 1209
