#!/usr/bin/env bash
# The test suite under sanitizers: all of it with AddressSanitizer and UndefinedBehavior-
# Sanitizer, and the concurrency tests (the tests named Concurrent...) with ThreadSanitizer.
# Usage: scripts/sanitizers.sh [asan] [tsan]   (both when none is named)
set -euo pipefail
cd "$(dirname "$0")/.."

kinds=("$@")
((${#kinds[@]})) || kinds=(asan tsan)

scripts/setup.sh
for kind in "${kinds[@]}"; do
  case "$kind" in
    asan)
      cmake --preset asan
      cmake --build --preset asan
      ctest --preset asan
      ;;
    tsan)
      cmake --preset tsan
      cmake --build --preset tsan --target openrpc_tests openrpc_load_tests
      ctest --preset tsan -R Concurrent
      ;;
    *)
      echo "unknown sanitizer run: $kind (asan or tsan)" >&2
      exit 2
      ;;
  esac
done
