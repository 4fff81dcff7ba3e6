# The services the tests need (a private CUPS server, an X server, ...),
# sourced by scripts/test.sh. A service starts through a command that prints
# the environment to export and is stopped when the run ends. A service that
# cannot start fails the run: the tests that need it must not pass by being
# skipped.
#
#   service_start NAME STOP-COMMAND START-COMMAND [ARGS...]
#   services_stop      stops the started services, last first
#   services_report    names the services that did not start; status 1 if any

qrp_services_failed=()
qrp_services_stops=()

service_start() {
  local name=$1 stop=$2
  shift 2
  local env
  if env=$("$@"); then
    eval "$env"
    qrp_services_stops=("$stop" "${qrp_services_stops[@]}")
  else
    echo "test: the $name did not start; the tests that need it cannot run" >&2
    qrp_services_failed+=("$name")
  fi
}

services_stop() {
  local stop
  for stop in "${qrp_services_stops[@]}"; do
    eval "$stop" || true
  done
  qrp_services_stops=()
}

services_report() {
  [ ${#qrp_services_failed[@]} -eq 0 ] && return 0
  local name
  for name in "${qrp_services_failed[@]}"; do
    echo "test: FAILED: the $name did not start" >&2
  done
  return 1
}
