#!/usr/bin/env bash
# The bash completion of quorprint: commands, subcommands, options of a
# command, and the files an option takes.
#
#   completion_test.sh ROOT
set -u
source "$1/tools/quorprint/quorprint.bash-completion"
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" && mkdir reports && touch a.csv b.xml c.rav d.pdf e.txt
complete_line() {
  # shellcheck disable=SC2206
  COMP_WORDS=($1)
  [[ $1 == *' ' ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _quorprint
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
}
expect() {
  local got
  got=$(complete_line "$1")
  [ "$got" = "$2" ] || fail "'$1': '$got', want '$2'"
}
expect "quorprint ch" "check check-printer "
expect "quorprint n" "new "
expect "quorprint columns " "index-titles list titles visible "
expect "quorprint columns list " "b.xml reports "
expect "quorprint new --ty" "--type "
expect "quorprint new --type " "account list "
expect "quorprint print --template " "c.rav reports "
expect "quorprint export --data " "a.csv reports "
expect "quorprint export --p" "--param --params --pdf --picture --png "
expect "quorprint print --params " "e.txt reports "
expect "quorprint check --encoding G" "GB18030 GB2312 GBK "
echo ok
