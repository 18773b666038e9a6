#!/bin/sh
# with_window_manager.sh WIDTHxHEIGHT PROGRAM [ARG...]
# Runs the program on a display of its own (Xvfb, one screen of that size) managed by openbox,
# once the window manager has started; exits with the program's status.
set -u
size=$1
shift
work=$(mktemp -d)
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
read -r display <"$work/display"
export DISPLAY=":$display"
# openbox runs its start-up command once it manages the screen.
openbox --startup "touch '$work/ready'" >/dev/null 2>&1 &
wm=$!
stop() {
  kill "$wm" "$xvfb" 2>/dev/null
  wait "$wm" "$xvfb" 2>/dev/null
  rm -rf "$work"
}
until [ -e "$work/ready" ]; do
  if ! kill -0 "$wm" 2>/dev/null; then
    echo "with_window_manager.sh: openbox ended at start" >&2
    stop
    exit 1
  fi
  sleep 0.1
done
"$@"
status=$?
stop
exit "$status"
