#!/usr/bin/env bash
# The package steps of scripts/setup.sh, with apt-get, sudo, dpkg-query and id
# standing in: one line per step, apt's output only when a step fails, and
# DEBIAN_FRONTEND reaching apt-get through sudo (which clears the
# environment as the real one does).
#
#   setup_packages_test.sh ROOT
set -u
root=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree/scripts" "$work/bin"
cp "$root/scripts/setup.sh" "$work/tree/scripts/"
cat >"$work/bin/id" <<'FAKE'
#!/bin/sh
echo 1000
FAKE
cat >"$work/bin/dpkg-query" <<'FAKE'
#!/bin/sh
exit 1
FAKE
cat >"$work/bin/sudo" <<'FAKE'
#!/bin/sh
exec env -i PATH="$PATH" APT_LOG="$APT_LOG" APT_FAIL="$APT_FAIL" "$@"
FAKE
cat >"$work/bin/apt-get" <<'FAKE'
#!/bin/sh
echo "frontend=$DEBIAN_FRONTEND $*" >>"$APT_LOG"
i=0
while [ $i -lt 30 ]; do echo "Reading package lists... $i"; i=$((i + 1)); done
case " $* " in *" update "*) exit 0 ;; esac
if [ -n "$APT_FAIL" ]; then echo "E: Unable to locate package nope"; exit 100; fi
FAKE
chmod +x "$work/bin/"*
export PATH="$work/bin:$PATH" APT_LOG="$work/apt.log" APT_FAIL=

bash "$work/tree/scripts/setup.sh" packages >"$work/out" 2>"$work/err" ||
  fail "setup.sh packages failed: $(cat "$work/out" "$work/err")"
[ "$(wc -l <"$work/out")" -eq 2 ] || fail "not one line per step: $(cat "$work/out")"
grep -q '^setup: apt-update: ' "$work/out" && grep -q '^setup: apt-install: installing [0-9]* packages: ' "$work/out" ||
  fail "the steps: $(cat "$work/out")"
grep -q 'Reading package lists' "$work/out" "$work/err" && fail "apt's output shown on success"
[ "$(grep -c '^frontend=noninteractive ' "$APT_LOG")" -eq 2 ] ||
  fail "DEBIAN_FRONTEND did not reach apt-get: $(cat "$APT_LOG")"
grep -q -- 'install -y --no-install-recommends .*libxml2-dev' "$APT_LOG" || fail "apt-get: $(cat "$APT_LOG")"

APT_FAIL=1 bash "$work/tree/scripts/setup.sh" packages >"$work/out" 2>"$work/err" &&
  fail "a failed install passed"
grep -q 'E: Unable to locate package nope' "$work/err" || fail "the failing step's log not shown: $(cat "$work/err")"
grep -q '^setup: FAILED: apt-install' "$work/err" || fail "the failure: $(cat "$work/err")"
echo "ok"
