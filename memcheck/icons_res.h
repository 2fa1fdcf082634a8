// Icon resources of qxmemcheck (included by the resource compiler and C++).
#pragma once

#define IDI_QX_PEST 102  // alert and pest-information dialogs
#define IDI_QX_TRAY 103  // notification-area icon
