#!/usr/bin/env bash
# Sets up a Debian 12 machine (installs what is missing with apt-get), builds
# the product tree and runs one job:
#   ./build.sh demo     build, then render the bundled sample chart (out/)
#   ./build.sh package  build, then make the Debian package build/package/kgr-drivers_*.deb
#   ./build.sh test     check the formatting, build, then run the whole test suite: the normal build
#                       (with the package's test), the AddressSanitizer/UBSan build and bounded fuzz
#                       runs
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
job=${1:-demo}
jobs=$(nproc 2>/dev/null || echo 2)

# What the product needs to build; the test suite needs the rest as well:
# GoogleTest and Google Benchmark, clang and its fuzzer runtime, tmux (the
# screen tests), the page readers (poppler, librsvg, Ghostscript), a print
# scheduler with its client (the printing tests), the HP-GL reader hp2xx (the
# previewer's HP-GL pictures are checked against it), groff and man (the
# manual pages' test) and lintian (the package's test). The package needs
# dpkg-dev (dpkg-shlibdeps) besides the product's packages.
packages=(cmake ninja-build g++ libncurses-dev libfreetype-dev libpng-dev fonts-dejavu-core
          hershey-fonts-data libcairo2-dev pkg-config)
test_packages=(clang clang-format libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev tmux
               poppler-utils librsvg2-bin ghostscript cups cups-client hp2xx groff-base man-db dpkg-dev
               lintian)
package_packages=(dpkg-dev binutils)

install_missing() {
    local missing=() p
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo=sudo
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
}

# configure_build DIR [cmake options...]
configure_build() {
    local dir=$1; shift
    cmake -S "$here" -B "$dir" -G Ninja "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
}

demo() {
    configure_build "$here/build" -DKGR_TESTS=OFF -DKGR_BENCH=OFF
    "$here/tools/demo.sh" "$here/build/dist" "$here/out"
}

# package: the Debian package of the product build, checked by lintian when it
# is installed (the test packages have it).
package() {
    configure_build "$here/build" -DKGR_TESTS=OFF -DKGR_BENCH=OFF
    local deb
    deb=$("$here/tools/package/debpackage.sh" "$here/build" "$here/build/package")
    if command -v lintian >/dev/null; then
        lintian --fail-on error "$deb"
    fi
    echo "Package: $deb"
}

# run_fuzzers DIR SECONDS: every libFuzzer target of the build, side by side,
# each for a bounded time (the interpreter's for 60 s); a crash, a leak, a
# time-out or a sanitizer report fails the stage. The input that caused it is
# kept in DIR/fuzz-runs (NAME-crash-..., never in the current directory).
# seed_corpus DIR NAME: starts a target's corpus from the delivered data and
# the sample chart's device streams, so that every run begins past the formats'
# fixed framing.
seed_corpus() {
    local dir=$1 name=$2 corpus=$1/fuzz-runs/$2 dist=$1/dist demo=$1/fuzz-runs/demo-out
    mkdir -p "$corpus"
    case $name in
        fuzz_metafile | fuzz_pageplot) cp "$dir/samples/CHART.MTF" "$corpus/" ;;
        fuzz_phrase) cp "$dist/TEXT/DAZOREV5.DAT" "$corpus/" ;;
        fuzz_devdef) cp "$here"/data/devices/*.def "$corpus/" ;;
        fuzz_codepage) cp "$dist/GRAPHICS/CODEPAGE.DAT" "$corpus/" ;;
        fuzz_dotpat) cp "$dist/GRAPHICS/DOTPATS.DAT" "$corpus/" ;;
        fuzz_strokefont) cp "$dist/GRAPHICS/SIMSTD.FNT" "$corpus/" ;;
        fuzz_bitfont) cp "$dist/GRAPHICS/ssl6.gen" "$dist/GRAPHICS/ssl12.gen" "$corpus/" ;;
        fuzz_preview_dmpl) cp "$demo"/PLOT*.PLT "$corpus/" 2>/dev/null || true ;;
        fuzz_preview_block) cp "$demo"/BLOCK*.PLT "$corpus/" 2>/dev/null || true ;;
        fuzz_preview_scodl) cp "$demo"/SLIDE*.SCD "$corpus/" 2>/dev/null || true ;;
        fuzz_preview_pcl) cp "$demo"/PRINT*.PRN "$corpus/" 2>/dev/null || true ;;
        fuzz_preview_hpgl)
            # hpglplot's plots of the chart (a pen plotter's and a printer's),
            # and streams of the commands the driver does not write.
            cp "$demo"/*.HGL "$corpus/" 2>/dev/null || true
            printf 'IN;SP2;PU20,10;PD120,10,120,60;SP4;PR;PU-100,0;PD50,0;SP0;' > "$corpus/lines.hgl"
            printf 'IN;SP1;PU500,500;CI100,10;AA400,500,90;AR0,100,-45;LT2,10,1;PD900,900;LT-3;PD0,0;LT;' \
                > "$corpus/curves.hgl"
            printf 'IN;SI0.5,0.8;DI0,1;DT*,1;LBAB\r\nC*CP2,1;LBd*DT;LBe\003' > "$corpus/labels.hgl"
            printf 'IN;SP3;PU10,10;FT1;RA200,100;FT3,20,45;RR50,50;FT10,50;WG100,0,90;EA300,300;EW50,0,360;' \
                > "$corpus/fills.hgl"
            printf '\033%%-12345X@PJL\r\n\033%%0BIN;PE:\301<=\277\277GA\300\3017<\137\140;PG;\033.(' \
                > "$corpus/pe.hgl" ;;
    esac
}

run_fuzzers() {
    local dir=$1 seconds=$2 status=0 target name limit pids=() names=()
    mkdir -p "$dir/fuzz-runs"
    "$here/tools/demo.sh" "$dir/dist" "$dir/fuzz-runs/demo-out" > /dev/null 2>&1 || true
    for target in "$dir"/fuzz/fuzz_*; do
        [ -x "$target" ] || continue
        name=$(basename "$target")
        limit=$seconds
        [ "$name" = fuzz_metafile ] && limit=60
        seed_corpus "$dir" "$name"
        echo "fuzz: $name for ${limit}s"
        "$target" -max_total_time="$limit" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
            -max_len=32768 -artifact_prefix="$dir/fuzz-runs/$name-" \
            "$dir/fuzz-runs/$name" > "$dir/fuzz-runs/$name.log" 2>&1 &
        pids+=($!)
        names+=("$name")
    done
    local i
    for i in "${!pids[@]}"; do
        if wait "${pids[$i]}"; then
            echo "fuzz: ${names[$i]} clean ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' \
                "$dir/fuzz-runs/${names[$i]}.log" | grep -o '[0-9]*$') runs)"
        else
            echo "fuzz: ${names[$i]} FAILED"
            tail -n 40 "$dir/fuzz-runs/${names[$i]}.log"
            status=1
        fi
    done
    return $status
}

# check_format: every C++ source as .clang-format lays it out.
check_format() {
    local sources
    if git -C "$here" rev-parse --git-dir >/dev/null 2>&1; then
        sources=$(git -C "$here" ls-files '*.cpp' '*.h')
    else
        sources=$(cd "$here" && find . -path ./build\* -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)
    fi
    (cd "$here" && echo "$sources" | xargs clang-format --dry-run --Werror) || {
        echo "Sources differ from .clang-format: run clang-format -i on the files named above." >&2
        return 1
    }
    echo "format: every source follows .clang-format"
}

test_all() {
    # No stage may write into the source tree: its files are recorded now and
    # compared when every stage has passed.
    tree_state=$(mktemp "${TMPDIR:-/tmp}/kgr-source-tree.XXXXXX")
    trap 'rm -f "$tree_state"' EXIT
    "$here/tests/sourcetree/sourcetree.sh" record "$here" "$tree_state"
    # 0. Formatting.
    check_format
    # 1. The normal build with g++, warnings as errors, and its tests.
    configure_build "$here/build" -DKGR_WERROR=ON -DKGR_TESTS=ON -DKGR_BENCH=ON
    ctest --test-dir "$here/build" --output-on-failure -j "$jobs"
    # 2. The same tests under AddressSanitizer and UndefinedBehaviorSanitizer.
    configure_build "$here/build-asan" -DKGR_SANITIZE=ON -DKGR_BENCH=OFF
    ASAN_OPTIONS=detect_leaks=1 ctest --test-dir "$here/build-asan" --output-on-failure -j "$jobs"
    # 3. clang with warnings as errors, the libFuzzer targets, bounded runs.
    CC=clang CXX=clang++ configure_build "$here/build-fuzz" -DKGR_FUZZ=ON -DKGR_WERROR=ON \
        -DKGR_TESTS=OFF -DKGR_BENCH=OFF
    run_fuzzers "$here/build-fuzz" 20
    "$here/tests/sourcetree/sourcetree.sh" check "$here" "$tree_state"
    echo "All test stages passed."
}

case $job in
    test) packages+=("${test_packages[@]}") ;;
    package) packages+=("${package_packages[@]}") ;;
esac
install_missing
case $job in
    demo) demo ;;
    package) package ;;
    test) test_all ;;
    *) echo "usage: $0 demo|package|test" >&2; exit 2 ;;
esac
