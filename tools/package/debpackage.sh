#!/usr/bin/env bash
# Builds the Debian package of the product from a build directory:
#
#   tools/package/debpackage.sh BUILD OUTDIR
#
# BUILD is a build of the product (its dist/ tree, man/ pages, samples/ and
# kgr_config.h); the package OUTDIR/kgr-drivers_VERSION_ARCH.deb holds
#   /usr/lib/kgr/{DRIVERS,TEXT,GRAPHICS,TOOLS}   the product tree, programs stripped
#   /usr/bin/NAME -> ../lib/kgr/DIR/NAME         every driver and tool (they find
#                                                their data through the link)
#   /usr/share/man/man1, man5                    the manual pages, compressed
#   /usr/share/doc/kgr-drivers/                  README.md.gz, copyright, changelog.gz,
#                                                examples/ (sample definitions, chart)
# Its dependencies are those dpkg-shlibdeps finds for the programs' shared
# libraries, and nothing else. The file's dates are the changelog's (the
# package is the same for the same build). Prints the package's path.
set -euo pipefail

build=${1:-}
outdir=${2:-}
if [ -z "$build" ] || [ -z "$outdir" ]; then
    echo "usage: debpackage.sh BUILD OUTDIR" >&2
    exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
build=$(cd "$build" && pwd)
mkdir -p "$outdir"
outdir=$(cd "$outdir" && pwd)
package=kgr-drivers

fail() {
    echo "debpackage: $*" >&2
    exit 1
}

for need in "$build/dist/DRIVERS" "$build/dist/TOOLS" "$build/man/man1" "$build/samples/CHART.MTF" \
    "$build/kgr_config.h"; do
    [ -e "$need" ] || fail "$need is missing: build the product first (cmake --build $build)"
done
version=$(sed -n 's/.*KGR_VERSION\[\] = "\(.*\)";/\1/p' "$build/kgr_config.h")
[ -n "$version" ] || fail "no KGR_VERSION in $build/kgr_config.h"
# The changelog's latest entry is this version, and its date is the package's.
entry=$(head -n 1 "$here/changelog")
[ "$entry" = "$package ($version) unstable; urgency=medium" ] ||
    fail "the first line of tools/package/changelog is \"$entry\": it must name $package ($version)"
date=$(sed -n 's/^ -- .*>  \(.*\)$/\1/p' "$here/changelog" | head -n 1)
SOURCE_DATE_EPOCH=$(date -d "$date" +%s) || fail "the changelog's date \"$date\" cannot be read"
export SOURCE_DATE_EPOCH
arch=$(dpkg --print-architecture)

stage=$(mktemp -d "${TMPDIR:-/tmp}/kgr-package.XXXXXX")
trap 'rm -rf "$stage"' EXIT
root=$stage/root
lib=$root/usr/lib/kgr
doc=$root/usr/share/doc/$package

# The product tree: programs 0755 and stripped as Debian ships programs, data
# 0644.
for dir in DRIVERS TEXT GRAPHICS TOOLS; do
    install -d -m 0755 "$lib/$dir"
    for f in "$build/dist/$dir"/*; do
        [ -f "$f" ] || continue
        if [ "$dir" = DRIVERS ] || [ "$dir" = TOOLS ]; then
            install -m 0755 "$f" "$lib/$dir/"
            strip --remove-section=.comment --remove-section=.note --strip-unneeded "$lib/$dir/$(basename "$f")"
        else
            install -m 0644 "$f" "$lib/$dir/"
        fi
    done
done
install -d -m 0755 "$root/usr/bin"
for program in "$lib"/DRIVERS/* "$lib"/TOOLS/*; do
    name=$(basename "$program")
    ln -s "../lib/kgr/$(basename "$(dirname "$program")")/$name" "$root/usr/bin/$name"
done

# Manual pages and documentation, compressed without a time stamp.
for section in 1 5; do
    install -d -m 0755 "$root/usr/share/man/man$section"
    for page in "$build/man/man$section"/*."$section"; do
        gzip -9n <"$page" >"$root/usr/share/man/man$section/$(basename "$page").gz"
    done
done
install -d -m 0755 "$doc/examples"
gzip -9n <"$src/README.md" >"$doc/README.md.gz"
gzip -9n <"$here/changelog" >"$doc/changelog.gz"
cat "$here/copyright" "$src/data/bitfont/DEJAVU-LICENSE" - "$src/data/strokefont/HERSHEY-LICENSE" \
    <<<"" >"$doc/copyright"
install -m 0644 "$src"/data/devices/*.def "$src/data/samples/chart.txt" "$build/samples/CHART.MTF" \
    "$doc/examples/"
find "$root" -type f -exec chmod go-w {} +
find "$root" -type d -exec chmod 0755 {} +

# The control file: dependencies from the shared libraries the programs use.
mkdir -p "$stage/debian" "$root/DEBIAN"
printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' "$package" "$package" >"$stage/debian/control"
mapfile -t programs < <(find "$lib/DRIVERS" "$lib/TOOLS" -type f | sort)
depends=$(cd "$stage" && dpkg-shlibdeps -O "${programs[@]/#/-e}" 2>"$stage/shlibdeps.log" |
    sed -n 's/^shlibs:Depends=//p') || {
    cat "$stage/shlibdeps.log" >&2
    fail "dpkg-shlibdeps failed"
}
[ -n "$depends" ] || fail "dpkg-shlibdeps found no shared libraries"
# Installed-Size as dpkg counts it: KiB per file, rounded up, one per directory and link.
size=$(find "$root" -path "$root/DEBIAN" -prune -o \( -type f -printf '%s\n' -o -printf '1024\n' \) |
    awk '{ k += int(($1 + 1023) / 1024) } END { print k }')
cat >"$root/DEBIAN/control" <<EOF
Package: $package
Version: $version
Architecture: $arch
Maintainer: KGR drivers team <kgr-drivers@example.org>
Installed-Size: $size
Depends: $depends
Section: graphics
Priority: optional
Description: graphics output drivers of the Kestrane project planner
 The drivers render the binary metafiles the Kestrane project planner
 writes on output devices: penplot on pen plotters taking DM/PL, blockplot
 on incremental plotters taking the framed block protocol, filmrec on film
 recorders taking SCODL, jetprint on PaintJet-compatible colour ink-jet
 printers, pageplot as PDF, SVG, PostScript or PNG pages, and hpglplot on
 pen plotters, cutters and large-format printers taking HP-GL. Each sends
 its output to a printer port, a serial port, a device, a print command or
 a new numbered file, as a device definition file describes it.
 .
 The package also holds the memory checker memprobe and the host tools:
 mfcompile and mfdump (metafiles as clear text), preview (a driver's output
 drawn as PNG images), and the generators of the drivers' data files.
EOF
(cd "$root" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | sort -z | xargs -0 md5sum) \
    >"$root/DEBIAN/md5sums"
chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"
find "$root" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

deb=$outdir/${package}_${version}_$arch.deb
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "$deb"
