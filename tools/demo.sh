#!/usr/bin/env bash
# Renders the sample schedule chart with every driver of the product tree
# (the page driver to PDF, SVG and PNG, the HP-GL driver for a pen plotter and
# for a large-format printer):
#   tools/demo.sh DIST OUTDIR
# DIST is the built product tree (build/dist); the compiled chart is
# <build>/samples/CHART.MTF beside it. Each driver runs headless (standard
# input /dev/null) with OUTDIR as its current directory, so the numbered
# output file its device definition names lands there.
set -euo pipefail

if [ $# -ne 2 ]; then
    echo "usage: $0 DIST OUTDIR" >&2
    exit 2
fi
here=$(cd "$(dirname "$0")/.." && pwd)
dist=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
chart=${KGR_CHART:-$dist/../samples/CHART.MTF}
if [ ! -f "$chart" ]; then
    echo "demo: the compiled sample chart $chart is missing (build first)" >&2
    exit 1
fi
chart=$(cd "$(dirname "$chart")" && pwd)/$(basename "$chart")
status=0

# run_driver NAME DEFINITION [LOG]: runs DRIVERS/NAME on the chart (standard
# error into LOG.log, NAME.log unless named) and names the output files it
# created; each is also drawn into a PNG preview beside it (TOOLS/preview):
# the plots, the slide and the printed page. PLOTnnn.png is penplot's plot,
# so an HP-GL plot PLOTnnn.HGL is drawn into PLOTnnn-HGL.png.
run_driver() {
    local name=$1 def=$2 log=${3:-$1} before after code=0 f png
    before=$(ls -1 "$out")
    (cd "$out" && "$dist/DRIVERS/$name" "META=$chart" "V=$def" </dev/null 2>"$out/$log.log") || code=$?
    after=$(ls -1 "$out")
    if [ "$code" -ne 0 ]; then
        echo "$name: exit code $code (see $out/$log.log)"
        status=1
        return
    fi
    for f in $(comm -13 <(echo "$before") <(echo "$after")); do
        [ "$f" = "$log.log" ] && continue
        echo "$name: $out/$f ($(wc -c <"$out/$f") bytes)"
        png="$out/${f%.*}.png"
        case $f in *.HGL) png="$out/${f%.*}-HGL.png" ;; esac
        if "$dist/TOOLS/preview" --def "$def" "$out/$f" "$png"; then
            echo "$name: preview $png"
        else
            status=1
        fi
    done
}

# run_pages FORMAT...: runs DRIVERS/pageplot on the chart once per format
# (PDF, SVG, PNG), with the sample page definition naming CHART.<FORMAT> as
# its output file, so that the extension chooses the format. The pages need
# no preview: they are viewed as they are.
run_pages() {
    local defs format before after code f
    defs=$(mktemp -d)
    for format in "$@"; do
        sed "s/(11) (0) (CHART.PDF)/(11) (0) (CHART.$format)/" "$here/data/devices/pageplot.def" \
            >"$defs/pageplot-$format.def"
        before=$(ls -1 "$out")
        code=0
        (cd "$out" && "$dist/DRIVERS/pageplot" "META=$chart" "V=$defs/pageplot-$format.def" \
            </dev/null 2>"$out/pageplot-$format.log") || code=$?
        after=$(ls -1 "$out")
        if [ "$code" -ne 0 ]; then
            echo "pageplot: exit code $code (see $out/pageplot-$format.log)"
            status=1
            continue
        fi
        for f in $(comm -13 <(echo "$before") <(echo "$after")); do
            [ "$f" = "pageplot-$format.log" ] && continue
            echo "pageplot: $out/$f ($(wc -c <"$out/$f") bytes)"
        done
    done
    rm -rf "$defs"
}

# run_hpgl_printer: DRIVERS/hpglplot on the chart with the sample definition
# turned into the one of a large-format printer as its comments show it (the
# metafile's order, areas filled and text set by the device, PE polylines,
# pens 0.35 mm wide with the palette's colours, a page feed).
run_hpgl_printer() {
    local defs
    defs=$(mktemp -d)
    sed -e 's/^(3) (0) (1)$/(3) (0) (0)/' -e 's/^(5) (0) (0)$/(5) (0) (1)/' -e 's/^(6) (0) (0)$/(6) (0) (1)/' \
        -e 's/^(7) (0) (0)$/(7) (0) (1)/' -e 's/^(8) (0) (0)$/(8) (0) (14)/' -e 's/^(9) (0) (0)$/(9) (0) (1)/' \
        -e 's/^(10) (0) (0)$/(10) (0) (1)/' "$here/data/devices/hpglplot.def" >"$defs/hpglplot-printer.def"
    run_driver hpglplot "$defs/hpglplot-printer.def" hpglplot-printer
    rm -rf "$defs"
}

run_driver penplot "$here/data/devices/penplot.def"
run_driver jetprint "$here/data/devices/jetprint.def"
run_driver filmrec "$here/data/devices/filmrec.def"
run_driver blockplot "$here/data/devices/blockplot.def"
run_pages PDF SVG PNG
run_driver hpglplot "$here/data/devices/hpglplot.def"
run_hpgl_printer

exit $status
