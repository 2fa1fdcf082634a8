// qx_ui_driver_test_dialog.exe [RESULT_FILE]: the test dialog as a program
// of its own, so that the driver is tested across processes as the
// programs' tests use it. Exits with the dialog's result.
#include <windows.h>

#include "desktop/testing/test_dialog.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  return qx::ui_driver::RunTestDialog(__argc > 1 ? __argv[1] : nullptr);
}
