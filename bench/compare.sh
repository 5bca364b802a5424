#!/bin/bash
# Side-by-side speed of two builds, in CPU time (user and system, child
# processes such as gunzip included), which other load on the machine
# changes far less than the wall clock. Every bench line is run REPS times
# as a pair, the two builds one right after the other (which one goes first
# alternates from pair to pair); each pair gives the ratio base/new of its
# two CPU times (above 1: the new build is faster). Printed per line: each
# build's median CPU time, and the median and the minimum of the pairs'
# ratios. The floor line (the optics line's arithmetic written out by hand)
# is taken from whichever build has it.
#
#   bench/compare.sh BASE_BUILD NEW_BUILD [REPS]
#
# A build is a build tree configured with -DKELTAR_BENCH=ON. The demo line
# is the program itself on examples/demo.in with DEMO_RAYS rays (default
# 20000) and the data tables of its own build tree (the compressed ones):
# the CPU time of the run, its gunzip children included. The other lines are
# Google Benchmark's cpu_time per iteration (runs of at least MIN_TIME
# seconds, default 0.5); that clock sees the benchmark process alone, so the
# compressed load, whose tables go through a gunzip child, is instead timed
# as the demo line is: the CPU time of a process loading LOAD_REPS + 2
# times, less that of one loading twice, over LOAD_REPS (default 10).
# ONLY=regex keeps the lines whose name matches.
set -euo pipefail
if [ $# -lt 2 ] || [ $# -gt 3 ]; then
    echo "usage: bench/compare.sh BASE_BUILD NEW_BUILD [REPS]" >&2
    echo "  BASE_BUILD, NEW_BUILD: build trees configured with -DKELTAR_BENCH=ON;" >&2
    echo "  REPS: pairs of runs per bench line (default 7)" >&2
    exit 2
fi
reps=${3:-7}
if ! [[ $reps =~ ^[1-9][0-9]*$ ]]; then
    echo "bench/compare.sh: REPS must be a whole number of 1 or more, not '$reps'" >&2
    exit 2
fi
base=$(cd "$1" && pwd)
new=$(cd "$2" && pwd)
# a tree without the bench programs would give a table of dashes
missing=()
for build in "$base" "$new"; do
    [ "$build" = "$new" ] && [ "$new" = "$base" ] && [ ${#missing[@]} -gt 0 ] && break
    for program in keltar bench/keltar_bench bench/keltar_matter_bench; do
        [ -x "$build/$program" ] || missing+=("$build/$program")
    done
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "bench/compare.sh: missing from the build trees (configure them with -DKELTAR_BENCH=ON and build them):" >&2
    printf '  %s\n' "${missing[@]}" >&2
    exit 1
fi
rays=${DEMO_RAYS:-20000}
min_time=${MIN_TIME:-0.5}
load_reps=${LOAD_REPS:-10}
examples=$(cd "$(dirname "$0")/../examples" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# cpu_ms: the CPU milliseconds (user + system) of the finished children of
# this shell, from the second line of `times`. Builtins only: a fork here
# would be a child too.
add_ms() { # XmY.YYYs
    local m=${1%%m*} r=${1#*m}
    r=${r%s}
    [[ $r == *.* ]] || r=$r.0
    local f=${r#*.}000
    cpu_ms=$((cpu_ms + 10#$m * 60000 + 10#${r%%.*} * 1000 + 10#${f:0:3}))
}
children_ms() {
    times >"$work/times"
    local self u s
    { read -r self && read -r u s; } <"$work/times"
    cpu_ms=0
    add_ms "$u"
    add_ms "$s"
}

# CPU nanoseconds per iteration of one benchmark (its cpu_time column), empty
# when the build lacks it
bench_ns() { # build binary name
    [ -x "$1/bench/$2" ] || return 0
    "$1/bench/$2" --benchmark_filter="^$3\$" --benchmark_min_time="$min_time" \
        --benchmark_format=csv 2>/dev/null | awk -F, -v n="\"$3\"" '
        BEGIN { scale["ns"] = 1; scale["us"] = 1e3; scale["ms"] = 1e6; scale["s"] = 1e9 }
        $1 == n { printf "%.6g\n", $4 * scale[$5] }'
}

# CPU nanoseconds per iteration of a benchmark that works in child processes,
# children included: a process running it k + 2 times, less one running it
# twice, over k (the start of the process and the first, cold iterations are
# in both); each run is a repetition of one iteration.
bench_children_ns() { # build binary name
    [ -x "$1/bench/$2" ] || return 0
    local t0 t1 t2
    children_ms && t0=$cpu_ms
    "$1/bench/$2" --benchmark_filter="^$3\$" --benchmark_min_time=1e-9 \
        --benchmark_repetitions=2 >/dev/null 2>&1
    children_ms && t1=$cpu_ms
    "$1/bench/$2" --benchmark_filter="^$3\$" --benchmark_min_time=1e-9 \
        --benchmark_repetitions=$((load_reps + 2)) >/dev/null 2>&1
    children_ms && t2=$cpu_ms
    awk -v a="$t0" -v b="$t1" -v c="$t2" -v k="$load_reps" \
        'BEGIN { printf "%.6g\n", ((c - b) - (b - a)) / k * 1e6 }'
}

# CPU seconds of one demo run, its children (gunzip) included
demo_s() { # build
    local dir="$work/$(basename "$(dirname "$1/x")")-$RANDOM"
    mkdir -p "$dir"
    cp "$examples/demo.in" "$examples/doublet.mat" "$dir/"
    sed -i "0,/^2000\$/s//$rays/" "$dir/demo.in"
    local t0 t1
    children_ms && t0=$cpu_ms
    (cd "$dir" && "$1/keltar" demo.in >/dev/null)
    children_ms && t1=$cpu_ms
    rm -rf "$dir"
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f\n", (b - a) / 1000 }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) exit; print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# label|binary|benchmark|how: "demo" the program, "children" bench_children_ns,
# otherwise the benchmark's cpu_time
lines=("optics line|keltar_bench|BM_BeamLine|"
    "optics floor|keltar_bench|BM_BeamLineFloor|"
    "dense fifth-order map|keltar_bench|BM_DenseFifthOrderMap|"
    "matter line, charge changing|keltar_matter_bench|BM_TwoLayersChargeChanging|"
    "matter line, no charge changing|keltar_matter_bench|BM_TwoLayersNoChargeChanging|"
    "material load, plain|keltar_matter_bench|BM_LoadMaterialPlain|"
    "material load, compressed|keltar_matter_bench|BM_LoadMaterialCompressed|children"
    "demo line ($rays rays)|keltar||demo")

measure() { # build binary name how
    case "$4" in
    demo) demo_s "$1" ;;
    children) bench_children_ns "$1" "$2" "$3" ;;
    *) bench_ns "$1" "$2" "$3" ;;
    esac
}

printf "%-34s %14s %14s %13s %11s\n" "line (CPU time)" "base median" "new median" "ratio median" "ratio min"
for line in "${lines[@]}"; do
    IFS='|' read -r label binary name how <<<"$line"
    [[ "$label" =~ ${ONLY:-.} ]] || continue
    : >"$work/base" && : >"$work/new" && : >"$work/ratio"
    for ((r = 0; r < reps; ++r)); do
        order="base new" && ((r % 2)) && order="new base"
        b="" && n=""
        for side in $order; do
            build=$base && [ $side = new ] && build=$new
            v=$(measure "$build" "$binary" "$name" "$how")
            [ $side = base ] && b=$v || n=$v
        done
        [ -n "$b" ] && echo "$b" >>"$work/base"
        [ -n "$n" ] && echo "$n" >>"$work/new"
        [ -n "$b" ] && [ -n "$n" ] && awk -v b="$b" -v n="$n" 'BEGIN { if (n > 0) print b / n }' >>"$work/ratio"
    done
    unit=ns && [ "$how" = demo ] && unit=s
    b=$(median <"$work/base")
    n=$(median <"$work/new")
    rmed=$(median <"$work/ratio")
    rmin=$(sort -g "$work/ratio" | head -n 1)
    eval "med_${name:-demo}_base=\${b:-}; med_${name:-demo}_new=\${n:-}"
    printf "%-34s %14s %14s %13s %11s\n" "$label" "${b:+$b $unit}" "${n:+$n $unit}" \
        "$([ -n "$rmed" ] && printf "%.2fx" "$rmed" || echo -)" \
        "$([ -n "$rmin" ] && printf "%.2fx" "$rmin" || echo -)"
done
floor=${med_BM_BeamLineFloor_new:-${med_BM_BeamLineFloor_base:-}}
if [ -n "$floor" ]; then
    for side in base new; do
        v=med_BM_BeamLine_$side
        [ -n "${!v:-}" ] || continue
        awk -v l="${!v}" -v f="$floor" -v s="$side" \
            'BEGIN { printf "optics line of %-4s / floor: %.2fx\n", s, l / f }'
    done
fi
# what the compressed tables cost at start-up, in each build
for side in base new; do
    p=med_BM_LoadMaterialPlain_$side
    c=med_BM_LoadMaterialCompressed_$side
    [ -n "${!p:-}" ] && [ -n "${!c:-}" ] || continue
    awk -v p="${!p}" -v c="${!c}" -v s="$side" \
        'BEGIN { printf "compressed load of %-4s / plain: %.2fx\n", s, c / p }'
done
