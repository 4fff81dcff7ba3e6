#!/usr/bin/env bash
# scripts/services.sh: a service that starts exports its environment and is
# stopped at the end; one that cannot start is named and fails the run.
set -u
source "$1/scripts/services.sh"
fail() { echo "FAIL: $*" >&2; exit 1; }
stopped=""

service_start "good service" 'stopped="$stopped good"' echo "export QRP_GOOD=1"
[ "${QRP_GOOD:-}" = 1 ] || fail "the good service's environment was not exported"
services_report 2>/dev/null || fail "no service failed yet, but the report says one did"

messages=$(service_start "broken service" 'stopped="$stopped broken"' false 2>&1)
service_start "broken service" 'stopped="$stopped broken"' false 2>/dev/null
echo "$messages" | grep -q "the broken service did not start" || fail "no message: $messages"
report=$(services_report 2>&1) && fail "a service did not start, but the report passes"
echo "$report" | grep -q "FAILED: the broken service did not start" || fail "report: $report"

services_stop
[ "$stopped" = " good" ] || fail "stopped: '$stopped' (only the started service stops)"
echo "ok"
