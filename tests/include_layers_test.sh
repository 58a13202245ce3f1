#!/usr/bin/env bash
# The include check against small trees: each case is one source file with
# one include, a list of upward includes still to go, and whether the check
# must pass. usage: include_layers_test.sh PATH-TO-check-includes
set -uo pipefail
check=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

# file | included | list of includes still to go | expected exit (0 pass, 1 fail)
cases=(
  "engine/a.cpp|video/b.h||1"
  "engine/a.cpp|host/b.h||0"
  "host/a.cpp|engine/b.h||1"
  "video/a.cpp|engine/b.h||0"
  "ui/a.cpp|app/b.h||1"
  "app/a.cpp|ui/b.h||0"
  "catalogue/a.cpp|ui/b.h||1"
  "platform/a.cpp|host/b.h||1"
  "ui/a.cpp|resources/b.h||0"
  "engine/a.cpp|qhost/b.h||1"
  "engine/a.cpp|b.h||1"
  "engine/a.cpp|video/b.h|engine/a.cpp video/b.h|0"
  "engine/a.cpp|platform/b.h|engine/a.cpp video/b.h|1"
)
n=0
for c in "${cases[@]}"; do
  IFS='|' read -r file inc known expected <<<"$c"
  n=$((n + 1))
  root="$scratch/$n"
  mkdir -p "$root/scripts" "$root/$(dirname "$file")"
  printf '#include <windows.h>\n#include "%s"\n' "$inc" >"$root/$file"
  [ -n "$known" ] && printf '# still to go\n%s\n' "$known" >"$root/scripts/upward-includes.txt"
  bash "$check" --root "$root" >"$root/out" 2>&1
  got=$?
  if [ "$got" != "$expected" ]; then
    echo "FAIL: $file includes \"$inc\" (still to go: '${known}'): exit $got, expected $expected"
    sed 's/^/    /' "$root/out"
    failures=$((failures + 1))
  fi
done
echo "$n cases, $failures failed"
[ "$failures" = 0 ]
