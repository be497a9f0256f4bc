#!/usr/bin/env bash
# The test suite under sanitizers: all of it with AddressSanitizer and UndefinedBehavior-
# Sanitizer (clang 19, the build the fuzz targets run from too), and the concurrency tests
# (the tests named Concurrent...) with ThreadSanitizer. Each preset says what it builds and runs.
# Usage: scripts/sanitizers.sh [asan] [tsan]   (both when none is named)
set -euo pipefail
cd "$(dirname "$0")/.."

kinds=("$@")
((${#kinds[@]})) || kinds=(asan tsan)
for kind in "${kinds[@]}"; do
  [[ $kind == asan || $kind == tsan ]] || { echo "unknown sanitizer run: $kind (asan or tsan)" >&2; exit 2; }
done

scripts/setup.sh --clang
for kind in "${kinds[@]}"; do
  cmake --preset "$kind"
  cmake --build --preset "$kind"
  ctest --preset "$kind"
done
