# Wine session for the win64 tests (sourced by scripts/test and scripts/demo).
#   wine_start PREFIX   starts Xvfb (when no DISPLAY), a persistent wineserver
#                       for PREFIX and initialises the prefix
#   wine_stop           stops both again
# Wine's background services must be started before ctest: otherwise they
# inherit the first test's output pipe and ctest waits for them forever.

WINE_DIR=${WINE_DIR:-/usr/lib/wine}
QX_WINE64="$WINE_DIR/wine64"
QX_WINESERVER="$WINE_DIR/wineserver"
_qx_xvfb_pid=""

wine_start() {
  export WINEPREFIX="$1"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="   # no Mono/Gecko install prompts
  mkdir -p "$WINEPREFIX"
  if [ -z "${DISPLAY:-}" ]; then
    local n
    for n in $(seq 90 120); do
      [ -e "/tmp/.X$n-lock" ] && continue
      Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
      _qx_xvfb_pid=$!
      export DISPLAY=":$n"
      break
    done
    sleep 1
  fi
  "$QX_WINESERVER" -p
  "$QX_WINE64" wineboot -i >/dev/null 2>&1 </dev/null
  # Windows appear at once instead of after a 2 s wait for the window manager.
  "$QX_WINE64" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 </dev/null
  # The desktop process, started here once: otherwise the first window of
  # every test program starts it (seconds under load), and ctest then waits
  # for it to go idle and exit, since it holds that test's output pipe.
  "$QX_WINE64" explorer.exe /desktop >/dev/null 2>&1 </dev/null &
}

wine_stop() {
  if [ -n "${WINEPREFIX:-}" ]; then
    "$QX_WINESERVER" -k >/dev/null 2>&1 || true
  fi
  if [ -n "$_qx_xvfb_pid" ]; then
    kill "$_qx_xvfb_pid" >/dev/null 2>&1 || true
    _qx_xvfb_pid=""
  fi
}
