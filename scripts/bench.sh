#!/usr/bin/env bash
# Sets everything up, builds the benchmark preset and prints every figure of bench/ as a
# ratio measured in this one run (bench/README.md says what each figure is).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh libbenchmark-dev hyperfine curl python3 gcc libc6-dev
cmake --preset bench
cmake --build --preset bench --target kwel_rizoduro kwel_bench kwel_bench_documents \
  kwel_ref_server kwel_floor_client kwel_peak_rss
python3 bench/run.py build/bench
