#!/usr/bin/env bash
# A private CUPS server for the integration tests: its own configuration,
# spool, logs and socket inside DIR, listening on loopback only.
#
#   scripts/cups-test-server.sh start DIR   prints the environment to export
#   scripts/cups-test-server.sh stop DIR
#   scripts/cups-test-server.sh start-remote DIR
#       another server, the "remote" one the main server's remote queues
#       reach: one queue "office" (the test PPD, output DIR/out/office.pdf);
#       prints QRP_REMOTE_CUPS_SERVER (start it before the main server)
# QRP_CUPS_EXTRA_QUEUES=N adds N queues extra-001... (file:///dev/null, raw).
#
# Queues (file outputs land in DIR/out/<queue>.pdf; truncate before a job):
#   test-pdf         the default: test PPD (8 papers, custom sizes, 4 slots), PDF out
#   test-pdf-copies  the same printer, for the copies test
#   test-pdf-range   the same printer, for the page range test
#   test-pdf-report  the same printer, for the report job tests (one queue
#   test-pdf-report-range  per test, as tests run at the same time)
#   test-pdf-report-cli  the same printer, for quorprint printing on CUPS
#   test-pdf-setup   the same printer, for printing with the page setup
#   test-null        generic PostScript printer into /dev/null
#   test-disabled    stopped ("paused")
#   test-reject      not accepting jobs
#   test-pdf-position  the test PPD, for the position report test
# With the test printers of scripts/ipp-test-printers.sh (QRP_IPP_PRINTER_A
# and _B set), also the queues offices have in front of such printers:
#   ipp-a, ipp-b     driverless (-m everywhere)
#   raw-a            raw (-m raw), before printer A
#   bare-b           made without a model, before printer B
#   class-ab         a class of ipp-a and ipp-b
#   class-stopped    a class of stopped-a and stopped-b, both stopped
#   ipp-dead         driverless description of A, its device a closed port
# and with QRP_REMOTE_CUPS_SERVER set (see start-remote):
#   remote-office    raw queue to the remote server's "office" queue
set -euo pipefail
export PATH="$PATH:/usr/sbin:/sbin"   # cupsd, lpadmin, cupsdisable, cupsreject

cmd=${1:-}
dir=${2:-}
if [ -z "$cmd" ] || [ -z "$dir" ]; then
  echo "usage: $0 start|stop DIR" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
ppd="$root/tests/fixtures/cups/test-printer.ppd"

free_port() {
  python3 - <<'PY' 2>/dev/null && return 0
import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])
s.close()
PY
  local p
  for _ in $(seq 1 50); do
    p=$((20000 + RANDOM % 40000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then
      echo "$p"
      return 0
    fi
  done
  return 1
}

stop_server() {
  local pidfile="$dir/cupsd.pid"
  [ -f "$pidfile" ] || return 0
  local pid
  pid=$(cat "$pidfile")
  if kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && kill -9 "$pid" 2>/dev/null || true
  fi
  rm -f "$pidfile"
}

case "$cmd" in
stop)
  stop_server
  exit 0
  ;;
start) remote=0 ;;
start-remote) remote=1 ;;
*)
  echo "usage: $0 start|stop DIR" >&2
  exit 2
  ;;
esac

command -v cupsd >/dev/null || { echo "cups-test-server: cupsd is not installed" >&2; exit 1; }
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
stop_server
mkdir -p "$dir"/{etc/ppd,spool/tmp,cache,state,log,out,home,client}
# As root the filters run as lp, which must reach the PPD and the outputs.
chmod 0755 "$dir" "$dir"/etc "$dir"/etc/ppd "$dir"/spool "$dir"/out
chmod 1777 "$dir"/spool/tmp

port=$(free_port)
if [ "$(id -u)" -eq 0 ]; then
  users="User lp
Group lp
SystemGroup root"
  chown lp "$dir"/out 2>/dev/null || true
else
  users="SystemGroup $(id -gn)"
fi

cat >"$dir/etc/cups-files.conf" <<CONF
ServerRoot $dir/etc
RequestRoot $dir/spool
TempDir $dir/spool/tmp
CacheDir $dir/cache
StateDir $dir/state
ErrorLog $dir/log/error_log
AccessLog $dir/log/access_log
PageLog $dir/log/page_log
FileDevice Yes
$users
CONF

cat >"$dir/etc/cupsd.conf" <<CONF
LogLevel warn
Listen $dir/cups.sock
Listen localhost:$port
ServerName localhost
Browsing No
WebInterface No
ErrorPolicy abort-job
PreserveJobHistory Yes
DefaultPaperSize A4
ReadyPaperSizes A4,A5,Letter
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF

# Many queues at once (benchmarks): written before the server starts, as
# lpadmin would take a tenth of a second each.
: >"$dir/etc/printers.conf"
for i in $(seq 1 "${QRP_CUPS_EXTRA_QUEUES:-0}"); do
  printf '<Printer extra-%03d>\nState Idle\nAccepting Yes\nDeviceURI file:///dev/null\n</Printer>\n' "$i"
done >>"$dir/etc/printers.conf"

cupsd -f -c "$dir/etc/cupsd.conf" -s "$dir/etc/cups-files.conf" >"$dir/log/cupsd.out" 2>&1 &
echo $! >"$dir/cupsd.pid"

export CUPS_SERVER="localhost:$port"
export HOME="$dir/home"
export CUPS_SERVERROOT="$dir/client"
unset LPDEST PRINTER

ready=0
for _ in $(seq 1 100); do
  if lpstat -r 2>/dev/null | grep -qx "scheduler is running"; then
    ready=1
    break
  fi
  sleep 0.05
done
if [ $ready -ne 1 ]; then
  echo "cups-test-server: cupsd did not answer on port $port" >&2
  cat "$dir/log/cupsd.out" "$dir/log/error_log" >&2 2>/dev/null || true
  stop_server
  exit 1
fi

# lpadmin warns that PPDs are deprecated; keep every other message.
admin() {
  lpadmin "$@" 2> >(grep -v -i 'deprecated' >&2)
}
# Raw queues are deprecated too.
raw() {
  lpadmin "$@" 2> >(grep -v -i 'deprecated' >&2)
}
add_pdf_queue() {
  local q=$1 out="$dir/out/$1.pdf"
  : >"$out"
  chmod 0666 "$out"
  admin -p "$q" -E -v "file://$out" -P "$ppd"
}
if [ $remote -eq 1 ]; then
  add_pdf_queue office
  echo "export QRP_REMOTE_CUPS_SERVER=localhost:$port"
  echo "export QRP_REMOTE_CUPS_DIR=$dir"
  exit 0
fi
add_pdf_queue test-pdf
add_pdf_queue test-pdf-position
add_pdf_queue test-pdf-copies
add_pdf_queue test-pdf-range
add_pdf_queue test-pdf-report
add_pdf_queue test-pdf-report-range
add_pdf_queue test-pdf-report-cli
add_pdf_queue test-pdf-setup
admin -p test-null -E -v file:///dev/null -m drv:///sample.drv/generic.ppd
admin -p test-disabled -E -v file:///dev/null -m drv:///sample.drv/generic.ppd
cupsdisable -r "paused for tests" test-disabled
admin -p test-reject -E -v file:///dev/null -m drv:///sample.drv/generic.ppd
cupsreject test-reject
if [ -n "${QRP_IPP_PRINTER_A:-}" ] && [ -n "${QRP_IPP_PRINTER_B:-}" ]; then
  admin -p ipp-a -E -v "$QRP_IPP_PRINTER_A" -m everywhere
  admin -p ipp-b -E -v "$QRP_IPP_PRINTER_B" -m everywhere
  raw -p raw-a -E -v "$QRP_IPP_PRINTER_A" -m raw
  raw -p bare-b -E -v "$QRP_IPP_PRINTER_B"
  admin -p stopped-a -E -v "$QRP_IPP_PRINTER_A" -m everywhere
  raw -p stopped-b -E -v "$QRP_IPP_PRINTER_B" -m raw
  cupsdisable -r "stopped for tests" stopped-a stopped-b
  for m in ipp-a ipp-b; do admin -p "$m" -c class-ab; done
  for m in stopped-a stopped-b; do admin -p "$m" -c class-stopped; done
  cupsenable class-ab class-stopped
  cupsaccept class-ab class-stopped
  # A printer that went away: its description is A's, its device a port
  # nothing listens on.
  dead=$(free_port)
  admin -p ipp-dead -E -v "ipp://localhost:$dead/ipp/print" -P "$dir/etc/ppd/ipp-a.ppd"
fi
if [ -n "${QRP_REMOTE_CUPS_SERVER:-}" ]; then
  raw -p remote-office -E -v "ipp://$QRP_REMOTE_CUPS_SERVER/printers/office"
fi
lpadmin -d test-pdf

echo "export CUPS_SERVER=localhost:$port"
echo "export HOME=$dir/home"
echo "export CUPS_SERVERROOT=$dir/client"
echo "export QRP_CUPS_TEST_DIR=$dir"
echo "export CUPS_TEST_PDF_OUT=$dir/out/test-pdf.pdf"
echo "unset LPDEST PRINTER"
