// Resource numbers of the alert dialog (included by the resource compiler and C++).
#pragma once

#define IDD_QX_ALERT 101
#define IDC_QX_ALERT_PROCESS 1007
#define IDC_QX_ALERT_FILE 1008
#define IDC_QX_ALERT_PEST 1009
#define IDC_QX_ALERT_PVT 1011
#define IDC_QX_ALERT_SHOW_INFO 1013
#define IDC_QX_ALERT_IGNORE_FOREVER 1015
#define IDC_QX_ALERT_DELETE_FILE 1003
