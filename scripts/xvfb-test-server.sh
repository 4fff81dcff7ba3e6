#!/usr/bin/env bash
# A private X server (Xvfb) for the tests of real X11 windows.
#
#   scripts/xvfb-test-server.sh start DIR   prints the environment to export
#   scripts/xvfb-test-server.sh stop DIR
#
# The server picks a free display number and writes it to fd 3. The tests
# get it as QRP_XVFB_DISPLAY (DISPLAY stays unset: every other test runs
# offscreen).
set -euo pipefail

cmd=${1:-}
dir=${2:-}
if [ -z "$cmd" ] || [ -z "$dir" ]; then
  echo "usage: $0 start|stop DIR" >&2
  exit 2
fi

stop_server() {
  local pidfile="$dir/xvfb.pid"
  [ -f "$pidfile" ] || return 0
  kill "$(cat "$pidfile")" 2>/dev/null || true
  rm -f "$pidfile"
}

case "$cmd" in
stop)
  stop_server
  exit 0
  ;;
start) ;;
*)
  echo "usage: $0 start|stop DIR" >&2
  exit 2
  ;;
esac

command -v Xvfb >/dev/null || { echo "xvfb-test-server: Xvfb is not installed" >&2; exit 1; }
mkdir -p "$dir"
out="$dir/xvfb-display"
: >"$out"
# Its output goes to the log, not to the caller reading our stdout.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$out" >"$dir/xvfb.log" 2>&1 &
echo $! >"$dir/xvfb.pid"
for _ in $(seq 100); do
  [ -s "$out" ] && break
  sleep 0.1
done
if [ ! -s "$out" ]; then
  echo "xvfb-test-server: Xvfb did not start" >&2
  cat "$dir/xvfb.log" >&2 || true
  stop_server
  exit 1
fi
echo "export QRP_XVFB_DISPLAY=:$(head -n1 "$out")"
