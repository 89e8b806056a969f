#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang into build-fuzz/ and runs each for SECONDS
# (default 60), or only the TARGETs named; prints executions and time per target. A crash, a
# leak or an input slower than 10 s stops that target, leaves the input in
# build-fuzz/findings/ and fails the script. New inputs it finds stay in build-fuzz/corpus/;
# the seeds in fuzz/corpus/ are only read.
#   tools/fuzz.sh 600                # ten minutes each
#   tools/fuzz.sh 20 par2_scan       # one target
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
if ! command -v clang++ >/dev/null || ! [ -e "$(clang++ -print-file-name=libclang_rt.fuzzer-x86_64.a)" ]; then
  FUZZ_DEPS=1 bash tools/deps.sh
fi
cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELMO_FUZZ=ON -DVELMO_TESTS=OFF -DVELMO_WINDOW=OFF >/dev/null
nice cmake --build build-fuzz --target velmo_fuzzers

failed=0
while read -r name binary seeds; do
  if [ $# -gt 0 ] && ! printf '%s\n' "$@" | grep -qx "$name"; then continue; fi
  work=build-fuzz/corpus/$name
  mkdir -p "$work" build-fuzz/findings
  log=build-fuzz/$name.log
  start=$(date +%s)
  if "$binary" "$work" "$seeds" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="build-fuzz/findings/$name-" >"$log" 2>&1; then
    result=clean
  else
    result="FAILED (see $log and build-fuzz/findings/)"
    failed=1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  echo "$name: ${runs:-?} executions in $(($(date +%s) - start)) s, $result"
done < build-fuzz/fuzz/targets.txt
exit $failed
