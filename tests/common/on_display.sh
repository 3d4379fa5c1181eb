#!/bin/sh
# Runs a command on a virtual X display of its own (xvfb-run, one 1920 x 1080 screen), with the
# display switched on for the program (ORVALIS_HEADLESS=0). With --wm first, a small window
# manager (evilwm) manages the display's windows from before the command starts until it ends,
# as on a desktop. The command's exit status is the script's.
set -eu
wm=0
if [ "${1:-}" = "--wm" ]; then
  wm=1
  shift
fi
export ORVALIS_HEADLESS=0
# shellcheck disable=SC2016
exec xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" sh -c '
  wm=$1
  shift
  wmpid=
  if [ "$wm" = 1 ]; then
    evilwm -fn fixed >/dev/null 2>&1 &
    wmpid=$!
    # Until the manager announces itself on the root window (at most 5 s).
    i=0
    while [ $i -lt 100 ] && ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do
      sleep 0.05
      i=$((i + 1))
    done
  fi
  set +e
  "$@"
  rc=$?
  if [ -n "$wmpid" ]; then kill "$wmpid" 2>/dev/null; fi
  exit $rc
' on_display "$wm" "$@"
