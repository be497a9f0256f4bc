#!/usr/bin/env bash
# Builds the fuzz targets in the asan preset's build (clang 19: libFuzzer with AddressSanitizer
# and UndefinedBehaviorSanitizer) and runs each for a bounded time from its seed corpus and kept
# findings, as many at a time as there are cores (each on a core of its own for its whole
# time). A crash, leak, sanitizer report, slow input or violated property fails the run;
# libFuzzer saves the input that caused it under build/asan/fuzz/findings/<target>/. Fix it,
# then keep the input in fuzz/regressions/<target>/, where the test suite replays it.
# Usage: scripts/fuzz.sh [seconds-per-target] [target ...]
#        scripts/fuzz.sh --list   (the targets, one a line)
set -euo pipefail
cd "$(dirname "$0")/.."

all=(fuzz_rpc_response fuzz_unix_exchange fuzz_command_line fuzz_chat_lines fuzz_inert_text fuzz_markdown)
if [[ ${1:-} == --list ]]; then
  printf '%s\n' "${all[@]}"
  exit 0
fi
seconds=${1:-60}
shift || true
targets=("$@")
((${#targets[@]})) || targets=("${all[@]}")

scripts/setup.sh --clang
cmake --preset asan >/dev/null
cmake --build --preset asan --target "${targets[@]}"

runs=build/asan/fuzz/runs
findings=build/asan/fuzz/findings
# One target's run; its log and a line of figures land in $runs.
fuzz_one() {
  local target=$1 corpus="$runs/$1" log="$runs/$1.log" result=clean seeds
  rm -rf "$corpus" "$findings/$target"
  mkdir -p "$corpus" "$findings/$target"
  for seeds in "fuzz/corpus/$target" "fuzz/regressions/$target"; do
    if [[ -d "$seeds" ]]; then cp -r "$seeds"/. "$corpus"/; fi
  done
  "build/asan/fuzz/$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$findings/$target/" "$corpus" >"$log" 2>&1 || result=FAILED
  local executions per_second last coverage features
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  per_second=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  last=$(grep -E '^#[0-9]+' "$log" | tail -n 1 || true)
  coverage=$(grep -o 'cov: [0-9]*' <<<"$last" | cut -d' ' -f2 || true)
  features=$(grep -o 'ft: [0-9]*' <<<"$last" | cut -d' ' -f2 || true)
  printf '%-20s %-7s %10s executions %7s/s  coverage %6s edges %7s features\n' \
    "$target" "$result" "${executions:-?}" "${per_second:-?}" "${coverage:-?}" "${features:-?}" \
    >"$runs/$target.summary"
}

mkdir -p "$runs"
running=0
for target in "${targets[@]}"; do
  if ((running == $(nproc))); then
    wait -n || true
    running=$((running - 1))
  fi
  echo "== $target: ${seconds}s"
  fuzz_one "$target" &
  running=$((running + 1))
done
wait

failed=0
for target in "${targets[@]}"; do
  if [[ ! -f $runs/$target.summary ]] || grep -q ' FAILED ' "$runs/$target.summary"; then
    failed=1
    echo "== $target failed:"
    tail -n 80 "$runs/$target.log"
  fi
done
echo
for target in "${targets[@]}"; do
  cat "$runs/$target.summary" 2>/dev/null || echo "$target FAILED: the run ended without its figures"
done
exit "$failed"
