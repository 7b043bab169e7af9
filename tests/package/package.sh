#!/usr/bin/env bash
# The Debian package of a build, checked as a user gets it:
#
#   tests/package/package.sh BUILD
#
# - tools/package/debpackage.sh builds it, and lintian finds no error in it;
# - its dependencies are exactly the packages of the shared libraries its
#   programs need (among them cairo, libpng, FreeType and ncurses);
# - unpacked into a temporary root (dpkg -x), it has the product tree under
#   /usr/lib/kgr, a relative link in /usr/bin and a manual page for every
#   program, the pages of section 5, and the README, copyright, changelog,
#   sample definitions and sample chart under /usr/share/doc/kgr-drivers;
# - every driver run through its /usr/bin link on the sample chart with its
#   sample definition writes the same files, bytes, exit code and messages
#   as the build tree's driver, and so do memprobe, mfdump, mfcompile and
#   preview;
# - run as root, on a machine where the package is not installed and none
#   of its files exist: dpkg installs it, the installed penplot plots the
#   chart as the build tree's does, and dpkg --purge leaves none of its
#   files, directories or records behind. Otherwise that part is skipped,
#   and the reason is printed.
# Exit code 1, with each fault named, when a check fails.
set -uo pipefail

build=${1:-}
if [ -z "$build" ]; then
    echo "usage: package.sh BUILD" >&2
    exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
build=$(cd "$build" && pwd)
package=kgr-drivers
faults=0
fault() {
    echo "package: $*" >&2
    faults=$((faults + 1))
}

work=$(mktemp -d "${TMPDIR:-/tmp}/kgr-package-test.XXXXXX")
installed=0
cleanup() {
    if [ "$installed" = 1 ]; then
        dpkg --purge "$package" >/dev/null 2>&1 || echo "package: could not remove $package again" >&2
    fi
    rm -rf "$work"
}
trap cleanup EXIT

deb=$("$src/tools/package/debpackage.sh" "$build" "$work/out") || {
    echo "package: the package could not be built" >&2
    exit 1
}
echo "package: built $(basename "$deb")"

# ---- lintian -----------------------------------------------------------------
if ! lintian --fail-on error "$deb" >"$work/lintian.txt" 2>&1; then
    fault "lintian reports errors:"
    grep -v 'running with root privileges' "$work/lintian.txt" >&2
fi
grep -E '^[EW]:' "$work/lintian.txt" || true

# ---- dependencies ------------------------------------------------------------
root=$work/root
dpkg-deb -x "$deb" "$root" || { fault "dpkg-deb -x failed"; exit 1; }
depends=$(dpkg-deb -f "$deb" Depends)
declared=$(printf '%s\n' "$depends" | tr ',' '\n' | sed 's/^ *//; s/[ (].*//' | sort -u)
# The packages that hold the shared libraries the programs name (DT_NEEDED).
needed=$(for program in "$root"/usr/lib/kgr/DRIVERS/* "$root"/usr/lib/kgr/TOOLS/*; do
    objdump -p "$program" | awk '$1 == "NEEDED" { print $2 }'
done | sort -u | while read -r soname; do
    path=$(ldconfig -p | awk -v s="$soname" '$1 == s { print $NF; exit }')
    owner=""
    # The library as the loader finds it, its real file, and either under
    # the merged /usr.
    for p in "$path" "$(readlink -f "$path")" "/usr$path" "${path#/usr}"; do
        [ -n "$p" ] && owner=$(dpkg -S "$p" 2>/dev/null | head -n 1 | sed 's/:.*//') && [ -n "$owner" ] && break
    done
    echo "${owner:-?$soname}"
done | sort -u)
[ "$declared" = "$needed" ] ||
    fault "Depends names $(echo $declared), the programs' libraries are in $(echo $needed)"
for lib in libcairo2 libpng16-16 libfreetype6 libncursesw6; do
    printf '%s\n' "$declared" | grep -qx "$lib" || fault "Depends lacks $lib: $depends"
done

# ---- the unpacked tree -------------------------------------------------------
lib=$root/usr/lib/kgr
doc=$root/usr/share/doc/$package
for dir in DRIVERS TEXT GRAPHICS TOOLS; do
    [ -d "$lib/$dir" ] || fault "/usr/lib/kgr/$dir is missing"
done
for f in "$build"/dist/*/*; do
    rel=${f#"$build/dist/"}
    [ -f "$lib/$rel" ] || fault "/usr/lib/kgr/$rel is missing"
    case $rel in DRIVERS/* | TOOLS/*) ;; *) cmp -s "$f" "$lib/$rel" || fault "/usr/lib/kgr/$rel differs from $f" ;; esac
done
for program in "$lib"/DRIVERS/* "$lib"/TOOLS/*; do
    name=$(basename "$program")
    link=$root/usr/bin/$name
    target=$(readlink "$link")
    [ "$target" = "../lib/kgr/$(basename "$(dirname "$program")")/$name" ] ||
        fault "/usr/bin/$name links to \"$target\", not to its program"
    [ -f "$root/usr/share/man/man1/$name.1.gz" ] || fault "$name has no manual page"
done
for page in "$build"/man/man5/*.5; do
    [ -f "$root/usr/share/man/man5/$(basename "$page").gz" ] || fault "$(basename "$page") is missing"
done
for f in copyright changelog.gz README.md.gz; do
    [ -f "$doc/$f" ] || fault "/usr/share/doc/$package/$f is missing"
done
cmp -s "$build/samples/CHART.MTF" "$doc/examples/CHART.MTF" || fault "the sample chart differs"
cmp -s "$src/data/samples/chart.txt" "$doc/examples/chart.txt" || fault "the sample chart's clear text differs"
for def in "$src"/data/devices/*.def; do
    cmp -s "$def" "$doc/examples/$(basename "$def")" || fault "examples/$(basename "$def") differs"
done

# ---- runs through the links --------------------------------------------------
# run NAME DIR PROGRAM ARGS...: PROGRAM in the empty directory DIR, in a fixed
# environment, for at most 30 s (a run takes about a second; the bound keeps
# the whole test, the removal included, within the test's time limit); DIR/..
# gets NAME.code, NAME.stdout and NAME.stderr.
run() {
    local name=$1 dir=$2
    shift 2
    mkdir -p "$dir"
    local code=0
    (cd "$dir" && env -i PATH=/usr/bin:/bin LC_ALL=C.UTF-8 TZ=UTC KGR_FREE_MEMORY=2000000 \
        timeout 30 "$@" </dev/null >"../$name.stdout" 2>"../$name.stderr") || code=$?
    echo "exit $code" >"$dir/../$name.code"
}
# same NAME WHAT: the two runs of NAME made the same files, output and messages.
same() {
    local name=$1 what=$2 a=$work/link/$1 b=$work/tree/$1 f
    for f in code stdout stderr; do
        cmp -s "$a.$f" "$b.$f" || fault "$what: the $f differs through the link: $(head -c 300 "$a.$f")"
    done
    [ "$(cd "$a" && ls -A)" = "$(cd "$b" && ls -A)" ] ||
        fault "$what: wrote $(cd "$a" && ls -A | tr '\n' ' ')through the link, $(cd "$b" && ls -A | tr '\n' ' ')from the tree"
    for f in $(cd "$b" && ls -A); do
        cmp -s "$a/$f" "$b/$f" || fault "$what: $f differs through the link"
    done
    [ -n "$(cd "$b" && ls -A)" ] || [ "$3" = nofile ] || fault "$what wrote nothing"
}
examples=$doc/examples
for driver in penplot blockplot filmrec jetprint pageplot hpglplot; do
    [ -x "$lib/DRIVERS/$driver" ] || { fault "$driver is not in the package"; continue; }
    run "$driver" "$work/link/$driver" "$root/usr/bin/$driver" "META=$examples/CHART.MTF" "V=$examples/$driver.def"
    run "$driver" "$work/tree/$driver" "$build/dist/DRIVERS/$driver" "META=$build/samples/CHART.MTF" \
        "V=$src/data/devices/$driver.def"
    grep -qx "exit 0" "$work/tree/$driver.code" || fault "$driver from the tree: $(cat "$work/tree/$driver.code")"
    same "$driver" "$driver on the sample chart" file
done
run memprobe "$work/link/memprobe" "$root/usr/bin/memprobe"
run memprobe "$work/tree/memprobe" "$build/dist/DRIVERS/memprobe"
same memprobe "memprobe's report" nofile
run mfdump "$work/link/mfdump" "$root/usr/bin/mfdump" "$examples/CHART.MTF"
run mfdump "$work/tree/mfdump" "$build/dist/TOOLS/mfdump" "$build/samples/CHART.MTF"
same mfdump "mfdump of the sample chart" nofile
run mfcompile "$work/link/mfcompile" "$root/usr/bin/mfcompile" "$examples/chart.txt" CHART.MTF
cmp -s "$work/link/mfcompile/CHART.MTF" "$build/samples/CHART.MTF" || fault "mfcompile through the link compiles another chart"
run preview "$work/link/preview" "$root/usr/bin/preview" --def "$examples/penplot.def" "$work/link/penplot/PLOT001.PLT" plot.png
run preview "$work/tree/preview" "$build/dist/TOOLS/preview" --def "$src/data/devices/penplot.def" "$work/tree/penplot/PLOT001.PLT" plot.png
same preview "preview of the plot" file

# ---- installing and removing -------------------------------------------------
skip=""
if [ "$(id -u)" -ne 0 ]; then
    skip="not run as root"
elif dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "installed"; then
    skip="$package is installed on this machine, and the test leaves it alone"
else
    paths=$(dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|; s|/$||' | grep -v '^/*$')
    for p in $paths; do
        if [ ! -d "$root$p" ] || [ -L "$root$p" ]; then
            [ -e "$p" ] || [ -L "$p" ] && { skip="$p exists on this machine"; break; }
        fi
    done
    for p in /usr/lib/kgr /usr/share/doc/$package; do
        [ -z "$skip" ] && [ -e "$p" ] && skip="$p exists on this machine"
    done
fi
if [ -n "$skip" ]; then
    echo "package: the install and removal check is skipped: $skip"
else
    if ! DEBIAN_FRONTEND=noninteractive dpkg -i "$deb" >"$work/dpkg-i.txt" 2>&1; then
        if grep -q "lock" "$work/dpkg-i.txt"; then
            echo "package: the install and removal check is skipped: dpkg is busy: $(cat "$work/dpkg-i.txt")"
        else
            installed=1   # whatever dpkg left is purged by the clean-up
            fault "dpkg -i failed: $(cat "$work/dpkg-i.txt")"
        fi
    else
        installed=1
        run installed "$work/link/installed" /usr/bin/penplot "META=$examples/CHART.MTF" "V=$examples/penplot.def"
        cp -r "$work/tree/penplot" "$work/tree/installed"
        cp "$work/tree/penplot.code" "$work/tree/installed.code"
        cp "$work/tree/penplot.stdout" "$work/tree/installed.stdout"
        cp "$work/tree/penplot.stderr" "$work/tree/installed.stderr"
        same installed "the installed penplot" file
        man -w penplot >/dev/null 2>&1 || [ -f /usr/share/man/man1/penplot.1.gz ] ||
            fault "the installed manual page of penplot is not found"
        if dpkg --purge "$package" >"$work/dpkg-purge.txt" 2>&1; then
            installed=0
        else
            fault "dpkg --purge failed: $(cat "$work/dpkg-purge.txt")"
        fi
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "installed" &&
            fault "$package is still installed after its removal"
        for p in $paths /usr/lib/kgr /usr/share/doc/$package; do
            case $p in /usr | /usr/bin | /usr/lib | /usr/share | /usr/share/doc | /usr/share/man | \
                /usr/share/man/man1 | /usr/share/man/man5) continue ;; esac
            { [ -e "$p" ] || [ -L "$p" ]; } && fault "$p is left after the removal"
        done
        ls /var/lib/dpkg/info/"$package".* >/dev/null 2>&1 && fault "dpkg's records of $package are left"
        echo "package: installed with dpkg, run, removed: nothing left behind"
    fi
fi

[ "$faults" -eq 0 ] || exit 1
echo "package: $(basename "$deb") checked"
