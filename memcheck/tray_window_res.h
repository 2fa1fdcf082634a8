// Resource and command numbers of the tray window's menu (included by the resource compiler and C++).
#pragma once

#define IDR_QX_TRAY_MENU 104
#define IDM_QX_TRAY_STOP 40001
#define IDM_QX_TRAY_START 40002
#define IDM_QX_TRAY_EXIT 40003
