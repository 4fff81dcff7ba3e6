#!/usr/bin/env bash
# Two IPP Everywhere printers for the integration tests (ippeveprinter of
# cups-ipp-utils, listening on loopback), each with its own attributes file:
#   A  tests/fixtures/cups/ipp-printer-a.conf: A4 A5 JIS/ISO B5 A3, custom
#      sizes 76.2x127 to 297x431.8 mm, trays auto tray-1 tray-2 manual
#   B  tests/fixtures/cups/ipp-printer-b.conf: A4 Letter Legal A5, no custom
#      sizes, sources main by-pass-tray bottom, Letter by default
# Every job's document is kept in DIR/spool-X with what the printer received
# beside it (DOCUMENT.env, see scripts/ipp-record-job.sh).
#
#   scripts/ipp-test-printers.sh start DIR   prints the environment to export
#   scripts/ipp-test-printers.sh stop DIR
set -euo pipefail
export PATH="$PATH:/usr/sbin:/sbin"   # ippeveprinter

cmd=${1:-}
dir=${2:-}
if [ -z "$cmd" ] || [ -z "$dir" ]; then
  echo "usage: $0 start|stop DIR" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)

stop_all() {
  local f pid
  for f in "$dir"/printer-b.pid "$dir"/printer-a.pid "$dir"/dbus.pid; do
    [ -f "$f" ] || continue
    pid=$(cat "$f")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.05
    done
    kill -9 "$pid" 2>/dev/null || true
    rm -f "$f"
  done
}

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

case "$cmd" in
stop)
  stop_all
  exit 0
  ;;
start) ;;
*)
  echo "usage: $0 start|stop DIR" >&2
  exit 2
  ;;
esac

command -v ippeveprinter >/dev/null ||
  { echo "ipp-test-printers: ippeveprinter is not installed (cups-ipp-utils)" >&2; exit 1; }
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
stop_all
mkdir -p "$dir"/spool-a "$dir"/spool-b "$dir"/log
# cupsd's backends (as lp when root) reach the printers over loopback only;
# the kept files are read by the tests.
chmod 0755 "$dir" "$dir"/spool-a "$dir"/spool-b

# ippeveprinter registers with DNS-SD through the system bus even with
# "-r off": a private bus keeps it off the machine's.
dbus-daemon --session --nofork --address="unix:path=$dir/dbus.sock" >"$dir/log/dbus.log" 2>&1 &
echo $! >"$dir/dbus.pid"
for _ in $(seq 1 100); do
  [ -S "$dir/dbus.sock" ] && break
  sleep 0.02
done
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$dir/dbus.sock"

start_printer() {
  local id=$1 port=$2
  ippeveprinter -n localhost -p "$port" -a "$root/tests/fixtures/cups/ipp-printer-$id.conf" \
    -c "$root/scripts/ipp-record-job.sh" -k -d "$dir/spool-$id" -r off "QRP Test Printer $id" \
    >"$dir/log/printer-$id.log" 2>&1 &
  echo $! >"$dir/printer-$id.pid"
}
port_a=$(free_port)
port_b=$(free_port)
start_printer a "$port_a"
start_printer b "$port_b"
for port in "$port_a" "$port_b"; do
  ready=0
  for _ in $(seq 1 250); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      ready=1
      break
    fi
    sleep 0.02
  done
  if [ $ready -ne 1 ]; then
    echo "ipp-test-printers: no printer answered on port $port" >&2
    cat "$dir"/log/*.log >&2 || true
    stop_all
    exit 1
  fi
done

echo "export QRP_IPP_TEST_DIR=$dir"
echo "export QRP_IPP_PRINTER_A=ipp://localhost:$port_a/ipp/print"
echo "export QRP_IPP_PRINTER_B=ipp://localhost:$port_b/ipp/print"
