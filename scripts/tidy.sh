#!/usr/bin/env bash
# Runs clang-tidy 19 with the project's .clang-tidy (bugprone, performance, and the naming the
# code uses) over the sources of the libraries and the program, as the dev build compiles
# them (from the dev build's compile_commands.json; configuring it is quick once it is built).
# Any finding fails the run. libs/asio/src is left out: it only compiles Asio's and Beast's
# own code, where no finding would be ours to settle.
# Usage: scripts/tidy.sh [file ...]   (all of libs/*/src, apps/*/src and apps/*/tools when none is named)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh clang-tidy-19
cmake --preset dev >/dev/null
mapfile -t files < <(if (($#)); then
  printf '%s\n' "$@"
else
  git ls-files 'libs/*/src/*.cpp' 'apps/*/src/*.cpp' 'apps/*/tools/*.cpp' ':!libs/asio/src/*'
fi)
# The dev build compiles most sources in unity batches, and clang-tidy reads each batch that
# holds one of the files: the headers, most of all Asio's, are then read and matched once a
# batch instead of once a file, which takes a third of the time. The findings are those of
# the files themselves, which the batch includes as headers (HeaderFilterRegex), except that
# the batch's own #include of each file is no finding. A file that the build compiles on its
# own is read on its own.
units=()
batched=()
for file in "${files[@]/#/$PWD/}"; do
  if grep -qF "\"file\": \"$file\"" build/dev/compile_commands.json; then
    units+=("$file")
  else
    batched+=("#include \"$file\"")
  fi
done
if ((${#batched[@]})); then
  mapfile -t -O "${#units[@]}" units < <(find "$PWD/build/dev" -path '*/Unity/unity_*_cxx.cxx' \
    -print0 | xargs -0 grep -l -F -f <(printf '%s\n' "${batched[@]}") | sort)
fi
if ((${#units[@]} == 0)); then
  echo "tidy: the dev build compiles none of: ${files[*]}" >&2
  exit 1
fi
# The dev build is compiled by GCC, whose warning flags clang does not all know.
run-clang-tidy-19 -quiet -p build/dev -extra-arg=-Wno-unknown-warning-option \
  -checks=-bugprone-suspicious-include -j "$(nproc)" "${units[@]}"
