# MinGW x86_64: the Windows programs, with the tests run under wine64.
set(QX_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

# wine's loader lives in its library folder, not on PATH. scripts/test starts a
# persistent wineserver for this prefix before running ctest.
find_program(QX_WINE64 NAMES wine64 PATHS /usr/lib/wine /usr/lib/x86_64-linux-gnu/wine NO_DEFAULT_PATH)
if(QX_WINE64)
  set(QX_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH "Private wine prefix of this build")
  # QX_WINE_COMMAND runs a program under wine directly (for test scripts that
  # signal it); ctest runs test programs through scripts/lib/wine-run, which
  # keeps wine's services off ctest's pipe.
  set(QX_WINE_COMMAND "env;WINEDEBUG=-all;WINEPREFIX=${QX_WINEPREFIX};${QX_WINE64}")
  set(CMAKE_CROSSCOMPILING_EMULATOR
      "env;WINEDEBUG=-all;WINEPREFIX=${QX_WINEPREFIX};QX_WINE64=${QX_WINE64};${CMAKE_CURRENT_LIST_DIR}/../../scripts/lib/wine-run")
endif()
