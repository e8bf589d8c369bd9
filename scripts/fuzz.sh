#!/bin/sh
# Builds the libFuzzer targets (preset `fuzz`, clang with ASan + UBSan) and runs
# each for a bounded time from its checked-in corpus. New inputs go to a
# scratch corpus under build/fuzz, never into fuzz/corpus.
#   ./scripts/fuzz.sh [seconds per target, default 45] [target ...]
# A crash stops with the input that caused it and the command that replays it.
set -eu
cd "$(dirname "$0")/.."

seconds=${1:-45}
[ $# -gt 0 ] && shift
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

bin=build/fuzz/fuzz
targets=${*:-$(find "$bin" -maxdepth 1 -type f -perm -u+x -name 'fuzz_*' -printf '%f\n' | sort)}
[ -n "$targets" ] || { echo "no fuzz targets built in $bin"; exit 1; }

status=0
for t in $targets; do
  name=${t#fuzz_}
  scratch=build/fuzz/scratch/$name
  artifacts=build/fuzz/artifacts/$name/
  rm -rf "$artifacts"
  mkdir -p "$scratch" "$artifacts"
  echo "== $t: $seconds s"
  if ! "$bin/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$artifacts" "$scratch" "fuzz/corpus/$name" >"build/fuzz/$t.log" 2>&1; then
    status=1
    tail -n 60 "build/fuzz/$t.log"
    for crash in "$artifacts"*; do
      [ -f "$crash" ] || continue
      echo "!! $t failed on $crash"
      echo "   reproduce: $bin/$t $crash"
      echo "   after a rebuild: cmake --preset fuzz && cmake --build --preset fuzz && $bin/$t $crash"
    done
  else
    grep -E "^stat::(number_of_executed_units|new_units_added)" "build/fuzz/$t.log" || true
  fi
done
exit $status
