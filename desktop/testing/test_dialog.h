// The UI test driver's test dialog: one of each control the driver reads or
// drives (an edit, a check box, buttons, a rich edit with formatted text, a
// message box and a nested modal dialog). Test support only.
#pragma once

namespace qx::ui_driver {

// Shows the dialog modally on the calling thread (the resources of
// test_dialog.rc must be linked into the program) and returns its result:
// IDOK 1, IDCANCEL 2; 90 when the rich-edit or list-view library cannot be
// loaded, 91 when the dialog cannot be shown. On OK or Cancel it writes what the
// dialog holds to result_path (null: nowhere).
int RunTestDialog(const char* result_path);

}  // namespace qx::ui_driver
