#!/usr/bin/env bash
# The golden corpus: every driver over a fixed set of metafiles and device
# definitions, one digest line per run (the output files, the exit code and
# standard error), compared with tests/golden/digests.txt.
#
#   tests/golden/golden.sh check BUILD    runs the corpus, fails on any difference
#   tests/golden/golden.sh update BUILD   runs it and writes digests.txt anew
#
# BUILD is a build directory (its dist/ product tree and samples/CHART.MTF).
# A change that is meant to move bytes regenerates the digests in the same
# commit and says why in its message. KEEP=1 keeps the work directory (its
# path is printed) so that a difference can be looked at.
set -euo pipefail

mode=${1:-}
build=${2:-}
if [ "$mode" != check ] && [ "$mode" != update ] || [ -z "$build" ]; then
    echo "usage: $0 check|update BUILD" >&2
    exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$build" && pwd)
dist=$build/dist
digests=$here/digests.txt
jobs=${GOLDEN_JOBS:-$(nproc 2>/dev/null || echo 2)}

work=$(mktemp -d "${TMPDIR:-/tmp}/golden.XXXXXX")
cleanup() {
    if [ "${KEEP:-0}" = 1 ]; then
        echo "golden: work directory kept: $work" >&2
    else
        rm -rf "$work"
    fi
}
trap cleanup EXIT
mkdir -p "$work/mf" "$work/defs" "$work/run" "$work/lines"

# ---- the metafiles ------------------------------------------------------------

identity=$(sed -n 's/.*KGR_METAFILE_IDENTITY\[\] = "\(.*\)";/\1/p' "$build/kgr_config.h")
"$here/corpus.sh" "$work/src" "$identity"
"$here/corpus.sh" "$work/foreign" "SOME OTHER METAFILE"
cp "$work/foreign/defaults.txt" "$work/src/foreign.txt"
for src in "$work"/src/*.txt; do
    name=$(basename "$src" .txt)
    "$dist/TOOLS/mfcompile" "$src" "$work/mf/$name.MTF"
done
chart=$work/mf/chart.MTF
cp "$build/samples/CHART.MTF" "$chart"
size=$(stat -c %s "$chart")

# Damaged variants of the sample chart: cut at several places (the last one
# just before END METAFILE), one element's length word damaged, and an
# integer precision the reader cannot use.
for cut in 0 3 40 100 1000 $((size / 2)) $((size - 2)); do
    head -c "$cut" "$chart" >"$work/mf/cut$cut.MTF"
done
# patch FILE OFFSET HEX...: writes the bytes at OFFSET.
patch() {
    local file=$1 offset=$2
    shift 2
    printf "$(printf '\\x%s' "$@")" | dd of="$file" bs=1 seek="$offset" conv=notrunc status=none
}
# at FILE HEX...: the offset of the first occurrence of the bytes.
at() {
    local file=$1
    shift
    od -An -v -tx1 "$file" | tr -s ' \n' '  ' | awk -v want=" $* " '{ p = index($0, want); print p ? (p - 1) / 3 : "" }'
}
cp "$chart" "$work/mf/badlength.MTF"
# The first RECT (class 4, id 11, 8 bytes: 0x4168) claims 30 bytes instead.
patch "$work/mf/badlength.MTF" "$(at "$chart" 41 68)" 41 7e
cp "$chart" "$work/mf/badprec.MTF"
# INTEGERPREC 16 (0x1082 0x0010) becomes 0x8000.
patch "$work/mf/badprec.MTF" $(($(at "$chart" 10 82 00 10) + 2)) 80 00

cp "$here"/defs/* "$work/defs/"

# ---- the runs -------------------------------------------------------------------

# Each driver runs with each definition whose name begins with its own.
list=$work/runs.txt
: >"$list"
for def in "$work"/defs/*.def; do
    d=$(basename "$def" .def)
    driver=${d%%-*}
    for mf in "$work"/mf/*.MTF; do
        echo "$driver $d $(basename "$mf")" >>"$list"
    done
done

# run DRIVER DEF METAFILE: one run in an empty directory of its own, headless,
# in a fixed environment; writes its digest line.
run() {
    local driver=$1 def=$2 mf=$3 id="$1.$2.$3" dir code=0 outs err
    local settings=()
    dir=$work/run/$id
    mkdir -p "$dir"
    # A definition may come with settings of the environment (NAME.env, one
    # NAME=VALUE a line): a code page, a date, a memory figure.
    [ -f "$work/defs/$def.env" ] && mapfile -t settings <"$work/defs/$def.env"
    (
        cd "$dir"
        env -i PATH=/usr/bin:/bin LC_ALL=C.UTF-8 TZ=UTC \
            ${ASAN_OPTIONS:+ASAN_OPTIONS="$ASAN_OPTIONS"} ${UBSAN_OPTIONS:+UBSAN_OPTIONS="$UBSAN_OPTIONS"} \
            "${settings[@]}" timeout 300 "$dist/DRIVERS/$driver" "META=../../mf/$mf" "V=../../defs/$def.def" \
            </dev/null >"$work/run/$id.stdout" 2>"$work/run/$id.stderr"
    ) || code=$?
    # The output: every file the run made, by name, each with its name and size.
    outs=$(cd "$dir" && for f in $(ls -A); do
        printf '%s %s\n' "$f" "$(stat -c %s "$f")"
        cat "$f"
    done | sha256sum | cut -c1-64)
    err=$(cat "$work/run/$id.stderr" "$work/run/$id.stdout" | sha256sum | cut -c1-64)
    echo "$driver $def $mf exit=$code out=$outs err=$err" >"$work/lines/$id"
    [ "${KEEP:-0}" = 1 ] || rm -rf "$dir" "$work/run/$id.stdout"
}
export -f run
export work dist

xargs -P "$jobs" -L 1 bash -c 'run "$@"' _ <"$list"

result=$work/digests.txt
{
    echo "# driver definition metafile exit output-sha256 stderr-sha256 (tests/golden/golden.sh update)"
    cat "$work"/lines/* | LC_ALL=C sort
} >"$result"

runs=$(($(wc -l <"$result") - 1))
if [ "$mode" = update ]; then
    cp "$result" "$digests"
    echo "golden: $runs runs written to $digests"
    exit 0
fi
if diff -u "$digests" "$result" >"$work/diff.txt"; then
    echo "golden: $runs runs, every output, exit code and message unchanged"
    exit 0
fi
echo "golden: runs that differ from $digests (- expected, + now):"
grep '^[-+][a-z]' "$work/diff.txt" | head -n 60
echo "golden: $(grep -c '^+[a-z]' "$work/diff.txt") of $runs runs differ"
exit 1
