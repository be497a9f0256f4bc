#!/usr/bin/env bash
# Formats every tracked C and C++ source and header with clang-format 19 and .clang-format.
# With --check it changes nothing: it names each file that differs and fails.
# Usage: scripts/format.sh [--check]
set -euo pipefail
cd "$(dirname "$0")/.."

check=false
case "${1-}" in
  "") ;;
  --check) check=true ;;
  *)
    echo "usage: scripts/format.sh [--check]" >&2
    exit 2
    ;;
esac

scripts/setup.sh clang-format-19
mapfile -t files < <(git ls-files -- '*.c' '*.h' '*.cpp' '*.hpp')

if ! $check; then
  clang-format-19 -i "${files[@]}"
  exit 0
fi

if report=$(clang-format-19 --dry-run --Werror "${files[@]}" 2>&1); then
  echo "format: all ${#files[@]} files match .clang-format"
  exit 0
fi
differing=$(sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' \
  <<<"$report" | sort -u)
if [[ -z $differing ]]; then
  echo "$report" >&2  # clang-format itself failed
  exit 1
fi
echo "format: these files differ from .clang-format (scripts/format.sh formats them):" >&2
sed 's/^/  /' <<<"$differing" >&2
exit 1
