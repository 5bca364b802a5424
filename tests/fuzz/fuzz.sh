#!/bin/bash
# Builds the libFuzzer harnesses of the readers (tests/fuzz) with clang in
# their own build directory, then
#   fuzz.sh run SECONDS   fuzzes every harness for SECONDS, at most
#                         FUZZ_PARALLEL (default 4) at once; new inputs go to
#                         $FUZZ_BUILD/corpus/<harness>, crashing or hanging
#                         ones to $FUZZ_BUILD/findings/<harness>
#   fuzz.sh replay        runs every file of tests/fuzz/corpus/<harness>
#                         through its harness once (no fuzzing): the
#                         regression check of `make check`
# Environment: FUZZ_BUILD (build-fuzz), JOBS (build jobs), FUZZ_HARNESSES
# (a subset, blank-separated), FUZZ_FLAGS (more libFuzzer flags for run, e.g.
# "-fork=1 -ignore_crashes=1" to go on after a finding).
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 2
root=$PWD
mode=${1:-}
seconds=${2:-60}
build=${FUZZ_BUILD:-build-fuzz}
case "$build" in /*) ;; *) build=$root/$build ;; esac
jobs=${JOBS:-4}
parallel=${FUZZ_PARALLEL:-4}
all="input matrix splines splines_gz xfit masses_ame masses_list listmode"
harnesses=${FUZZ_HARNESSES:-$all}

if [ "$mode" != run ] && [ "$mode" != replay ]; then
  echo "usage: $0 run SECONDS | replay" >&2
  exit 2
fi

# Without clang and its libFuzzer there is nothing to build: the replay is
# then skipped (and says so), a fuzzing run fails.
skip_or_fail() {
  if [ "$mode" = replay ]; then
    echo "fuzz replay skipped: $1"
    exit 0
  fi
  echo "fuzz: $1" >&2
  exit 1
}
command -v clang >/dev/null && command -v clang++ >/dev/null || skip_or_fail "clang not found"
probe_dir=$(mktemp -d) || exit 2
printf 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }\n' \
  >"$probe_dir/probe.cpp"
clang++ -fsanitize=fuzzer,address,undefined "$probe_dir/probe.cpp" -o "$probe_dir/probe" \
  >/dev/null 2>&1
probe=$?
rm -rf "$probe_dir"
[ $probe -eq 0 ] || skip_or_fail "clang cannot link -fsanitize=fuzzer,address,undefined"

# -O1 as libFuzzer advises; line tables are enough for the reports.
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG" \
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG" -DKELTAR_FUZZ=ON \
  -DKELTAR_TESTS=OFF >/dev/null || exit 1
targets=()
for h in $harnesses; do targets+=(--target "fuzz_$h"); done
cmake --build "$build" -j "$jobs" "${targets[@]}" >"$build/build.log" 2>&1 || {
  tail -40 "$build/build.log"
  echo "fuzz: building the harnesses failed (log: $build/build.log)" >&2
  exit 1
}
mkdir -p "$build/logs"
# The harnesses write every input to a file in a scratch directory of their
# own under TMPDIR: in memory where possible.
scratch_root=/dev/shm
[ -d "$scratch_root" ] && [ -w "$scratch_root" ] || scratch_root=$build
TMPDIR=$(mktemp -d "$scratch_root/keltar_fuzz.XXXXXX") || exit 2
export TMPDIR
trap 'rm -rf "$TMPDIR"' EXIT
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}

if [ "$mode" = replay ]; then
  status=0
  for h in $harnesses; do
    files=("$root/tests/fuzz/corpus/$h"/*)
    [ -e "${files[0]}" ] || continue
    log=$build/logs/replay_$h.log
    if "$build/tests/fuzz/fuzz_$h" -timeout=60 -rss_limit_mb=2048 "${files[@]}" >"$log" 2>&1; then
      echo "fuzz replay: $h: ${#files[@]} inputs ok"
    else
      tail -40 "$log"
      echo "fuzz replay: $h FAILED (log: $log)"
      status=1
    fi
  done
  exit $status
fi

# One harness for $seconds; its summary line goes to logs/<harness>.summary.
fuzz_one() {
  local h=$1
  local corpus=$build/corpus/$h findings=$build/findings/$h log=$build/logs/$h.log
  local dict=()
  [ -f "$root/tests/fuzz/$h.dict" ] && dict=(-dict="$root/tests/fuzz/$h.dict")
  mkdir -p "$corpus" "$findings"
  # shellcheck disable=SC2086 # FUZZ_FLAGS holds several flags
  "$build/tests/fuzz/fuzz_$h" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 \
    -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$findings/" "${dict[@]}" \
    ${FUZZ_FLAGS:-} "$corpus" "$root/tests/fuzz/corpus/$h" >"$log" 2>&1
  local rc=$?
  local runs secs
  # the final statistics, or with -fork the last progress and exit lines
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p; s/^#\([0-9]*\): cov:.*/\1/p' "$log" |
    tail -1)
  secs=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p
                s/^INFO: exiting: [0-9]* time: \([0-9]*\)s.*/\1/p' "$log" | tail -1)
  local result=ok
  [ $rc -eq 0 ] || result="FINDING (exit $rc; see $log and $findings/)"
  printf '%-12s %10s executions %6s s  %s\n' "$h" "${runs:-?}" "${secs:-?}" "$result" \
    >"$build/logs/$h.summary"
  return $rc
}

for h in $harnesses; do
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n; done
  fuzz_one "$h" &
done
wait
status=0
for h in $harnesses; do
  cat "$build/logs/$h.summary"
  grep -q ' ok$' "$build/logs/$h.summary" || status=1
done
exit $status
