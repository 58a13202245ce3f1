# The checks of the prefix tests, sourced by each: `check WHAT COMMAND...`
# runs the command and reports it as passed or failed; `show FILE` prints a
# file indented under the checks; `checks_end` prints the tally and fails
# when any check did.
failures=0 checks=0
check() {
  local what=$1
  shift
  checks=$((checks + 1))
  if "$@"; then echo "ok: $what"; return 0; fi
  echo "FAILED: $what"
  failures=$((failures + 1))
  return 1
}
show() { sed 's/^/    /' "$1"; }
checks_end() {
  echo "$((checks - failures)) passed, $failures failed"
  [ "$failures" -eq 0 ]
}
