#!/usr/bin/env bash
# Builds the libFuzzer programs (preset "fuzz": clang, ASan + UBSan, build-fuzz/) and runs each
# fuzz/<name>_fuzz.cpp for the given seconds (default 5), four at a time, on a copy of its seed
# files in fuzz/corpus/<name>/. Fails when any program finds an input that breaks one of its
# properties; that input and the log stay in build-fuzz/runs/<name>/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-5}"

names=()
for source in fuzz/*_fuzz.cpp; do
  name=$(basename "$source" .cpp)
  names+=("${name%_fuzz}")
done
cmake --preset fuzz >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target "${names[@]/%/_fuzz}"

runs=build-fuzz/runs
rm -rf "$runs"
export UBSAN_OPTIONS="print_stacktrace=1"
run() {
  local name=$1 dir="$runs/$1"
  mkdir -p "$dir/corpus"
  cp fuzz/corpus/"$name"/* "$dir/corpus/"
  (cd "$dir" && "../../fuzz/${name}_fuzz" -max_total_time="$seconds" -timeout=10 \
    -print_final_stats=1 -artifact_prefix=./ corpus >log 2>&1)
}

declare -A pids
for name in "${names[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge 4 ]; do wait -n || true; done
  run "$name" &
  pids[$name]=$!
done

failed=0
for name in "${names[@]}"; do
  log="$runs/$name/log"
  if wait "${pids[$name]}"; then
    # The last progress line ("#N DONE cov: C ft: F corp: ...") and the run count.
    figures=$(grep -E '^#[0-9]+[[:space:]].*cov: ' "$log" | tail -n 1 | grep -oE 'cov: [0-9]+ ft: [0-9]+' || true)
    execs=$(grep -oE 'number_of_executed_units: [0-9]+' "$log" | grep -oE '[0-9]+$' || true)
    printf '%-16s ok    %10s runs  %s\n' "$name" "${execs:-?}" "$figures"
  else
    failed=1
    printf '%-16s FAILED (log and input in %s)\n' "$name" "$runs/$name"
    grep -E 'property broken|ERROR:|runtime error' "$log" | head -n 5 || true
    tail -n 12 "$log"
  fi
done
exit "$failed"
