#!/usr/bin/env bash
# Sets everything up, builds the Debian packages (scripts/package.sh) and the benchmark
# preset, and prints every figure of bench/ as a ratio measured in this one run
# (bench/README.md says what each figure is). The program measured as users run it is the
# one extracted from the package.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh libbenchmark-dev hyperfine curl python3 gcc libc6-dev strace
scripts/package.sh
packaged=$(mktemp -d)
trap 'rm -rf "$packaged"' EXIT
dpkg-deb -x build/package/kwel-rizoduro_*.deb "$packaged"
cmake --preset bench
cmake --build --preset bench --target kwel_rizoduro kwel_rizoduro_linked_before kwel_bench \
  kwel_bench_documents kwel_ref_server kwel_floor_client kwel_floor_client_pie kwel_noop \
  kwel_noop_pie kwel_one_line_cpp kwel_in_turn kwel_first_prompt kwel_peak_rss
python3 bench/run.py build/bench "$packaged/usr/bin/kwel_rizoduro"
# What the quick reply reader saves whole runs: the packaged program beside the same build
# reading every reply the exact way.
exact=build/bench-exact-reader
cmake -S . -B "$exact" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKWEL_BUILD_TESTS=OFF \
  -DCMAKE_CXX_FLAGS=-DKWEL_EXACT_READER_ONLY
cmake --build "$exact" -j2 --target kwel_rizoduro
python3 bench/reader_cost.py build/bench/bench "$packaged/usr/bin/kwel_rizoduro" \
  "$exact/apps/kwel_rizoduro/kwel_rizoduro"
