#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ (sanitizers on) and
# runs each of them for a bounded number of runs. Exits non-zero when a
# fuzzer finds a crash, a leak or undefined behaviour.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build-fuzz"
runs=${LEVKAR_FUZZ_RUNS:-50000}
fuzzers=(fuzz_address_list fuzz_address_item fuzz_fold_header fuzz_header_words)

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLEVKAR_BUILD_FUZZERS=ON -DLEVKAR_BUILD_APP=OFF -DLEVKAR_BUILD_TESTS=ON >/dev/null
cmake --build "$build" --target "${fuzzers[@]}" -j "$(nproc)"

artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"
for f in "${fuzzers[@]}"; do
  work=$(mktemp -d)
  echo "fuzz: $f ($runs runs at most, 60 s at most)"
  # The first corpus folder takes what the fuzzer finds; the seeds stay as they are.
  if ! "$build/tests/fuzz/$f" -runs="$runs" -max_total_time=60 -max_len=4096 -print_final_stats=0 \
      -artifact_prefix="$artifacts/$f-" "$work" "$root/tests/fuzz/corpus/$f" >"$build/$f.log" 2>&1; then
    tail -n 60 "$build/$f.log"
    echo "fuzz: $f FAILED (input saved under $artifacts)"
    rm -rf "$work"
    exit 1
  fi
  rm -rf "$work"
done
echo "fuzz: all fuzzers passed"
