#!/bin/bash
# The bash completion the package installs: formats after --export, the
# options, the two switches. Skips (77) without bash-completion.
# Usage: check_completion.sh <source dir>
set -u
main=/usr/share/bash-completion/bash_completion
[ -r "$main" ] || { echo "bash-completion is not installed"; exit 77; }
# shellcheck disable=SC1090
source "$main"
# shellcheck disable=SC1091
source "$1/packaging/pegelwart.bash-completion"

fail=0
expect() {
  local want=$1; shift
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _pegelwart
  local got="${COMPREPLY[*]}"
  if [ "$got" != "$want" ]; then
    echo "FAIL: ${COMP_WORDS[*]} -> '$got', expected '$want'"
    fail=1
  fi
}
expect "csv csv-excel json" pegelwart --export ""
expect "csv csv-excel" pegelwart --export cs
expect "--summary" pegelwart --sum
expect "--export" pegelwart --summary --ex
expect "--check" pegelwart --ch
expect "/min" pegelwart /m
expect "--from" pegelwart --export csv --fr
[ $fail -eq 0 ] && echo "completion ok"
exit $fail
