#!/usr/bin/env bash
# The program loads no shared library but the C library: not the C++ runtime, not the maths
# library, not TLS, and not libedit, which the chat loads when it edits lines. Each one more
# would be loaded and relocated by every run of every command.
# Usage: shared_libraries_test.sh PROGRAM
set -euo pipefail
needed=$(objdump -p "$1" | awk '$1 == "NEEDED" { print $2 }')
others=$(grep -Ev '^(libc\.so\.6|ld-linux.*\.so\.[0-9]+)$' <<< "$needed" || true)
if [[ -n $others ]]; then
  echo "FAIL: $1 loads more than the C library:" $others >&2
  exit 1
fi
