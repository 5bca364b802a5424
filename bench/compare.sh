#!/bin/bash
# Side-by-side speed of two builds: every bench line run by the two builds in
# turn, REPS times, each build's median and the ratio base/new (above 1: the
# new build is faster). The floor line (the optics line's arithmetic written
# out by hand) is taken from whichever build has it.
#
#   bench/compare.sh BASE_BUILD NEW_BUILD [REPS]
#
# A build is a build tree configured with -DKELTAR_BENCH=ON. The demo line
# is the program itself on examples/demo.in with DEMO_RAYS rays (default
# 20000) and the data tables of its own build tree. ONLY=regex keeps the
# lines whose name matches.
set -euo pipefail
base=$(cd "$1" && pwd)
new=$(cd "$2" && pwd)
reps=${3:-7}
rays=${DEMO_RAYS:-20000}
min_time=${MIN_TIME:-0.5}
examples=$(cd "$(dirname "$0")/../examples" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# nanoseconds per ray of one benchmark, empty when the build lacks it
bench_ns() { # build binary name
    [ -x "$1/bench/$2" ] || return 0
    "$1/bench/$2" --benchmark_filter="^$3\$" --benchmark_min_time="$min_time" \
        --benchmark_format=csv 2>/dev/null | awk -F, -v n="\"$3\"" '$1 == n { print $3 }'
}

# seconds of one demo run
demo_s() { # build
    local dir="$work/$(basename "$(dirname "$1/x")")-$RANDOM"
    mkdir -p "$dir"
    cp "$examples/demo.in" "$examples/doublet.mat" "$dir/"
    sed -i "0,/^2000\$/s//$rays/" "$dir/demo.in"
    local t0 t1
    t0=$(date +%s%N)
    (cd "$dir" && "$1/keltar" demo.in >/dev/null)
    t1=$(date +%s%N)
    rm -rf "$dir"
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f\n", (b - a) / 1e9 }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) exit; print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

lines=("optics line|keltar_bench|BM_BeamLine"
    "optics floor|keltar_bench|BM_BeamLineFloor"
    "dense fifth-order map|keltar_bench|BM_DenseFifthOrderMap"
    "matter line, charge changing|keltar_matter_bench|BM_TwoLayersChargeChanging"
    "matter line, no charge changing|keltar_matter_bench|BM_TwoLayersNoChargeChanging"
    "material load, plain|keltar_matter_bench|BM_LoadMaterialPlain"
    "material load, compressed|keltar_matter_bench|BM_LoadMaterialCompressed"
    "demo line ($rays rays)|demo|")

printf "%-34s %14s %14s %8s\n" "line" "base" "new" "ratio"
for line in "${lines[@]}"; do
    IFS='|' read -r label binary name <<<"$line"
    [[ "$label" =~ ${ONLY:-.} ]] || continue
    : >"$work/base" && : >"$work/new"
    for ((r = 0; r < reps; ++r)); do
        for side in base new; do
            build=$base && [ $side = new ] && build=$new
            if [ "$binary" = demo ]; then
                demo_s "$build" >>"$work/$side"
            else
                bench_ns "$build" "$binary" "$name" >>"$work/$side"
            fi
        done
    done
    unit=ns && [ "$binary" = demo ] && unit=s
    b=$(median <"$work/base")
    n=$(median <"$work/new")
    eval "med_${name:-demo}_base=\${b:-}; med_${name:-demo}_new=\${n:-}"
    ratio=$([ -n "$b" ] && [ -n "$n" ] && awk -v b="$b" -v n="$n" 'BEGIN { printf "%.2fx", b / n }' || echo "-")
    printf "%-34s %14s %14s %8s\n" "$label" "${b:+$b $unit}" "${n:+$n $unit}" "$ratio"
done
floor=${med_BM_BeamLineFloor_new:-${med_BM_BeamLineFloor_base:-}}
if [ -n "$floor" ]; then
    for side in base new; do
        v=med_BM_BeamLine_$side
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
