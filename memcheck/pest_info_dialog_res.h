// Resource numbers of the pest-information dialog (included by the resource compiler and C++).
#pragma once

#define IDD_QX_PEST_INFO 108
#define IDC_QX_PEST_INFO_TEXT 1014
