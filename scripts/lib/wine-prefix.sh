# Sourced by the scripts that run the Windows build under wine.
#
# make_wine_prefix LOG: makes sure $WINEPREFIX is a wine prefix holding the
# system's DLLs. A wineboot cut short, or one that failed on a busy
# machine, leaves a prefix without them, where every program fails to start
# ("could not load kernel32.dll"): such a prefix is made again, twice at
# most, wineboot's output going to LOG. Returns 0 once the prefix is whole;
# else prints LOG and returns 1.
make_wine_prefix() {
  local log=$1 attempt
  for attempt in 1 2; do
    [ ! -f "$WINEPREFIX/drive_c/windows/system32/kernel32.dll" ] || return 0
    rm -rf "$WINEPREFIX" && mkdir -p "$WINEPREFIX"
    wineboot --init >"$log" 2>&1 && wineserver -w || true
  done
  [ -f "$WINEPREFIX/drive_c/windows/system32/kernel32.dll" ] && return 0
  cat "$log"
  echo "wineboot made no wine prefix with its DLLs" >&2
  return 1
}
