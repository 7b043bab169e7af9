#!/usr/bin/env bash
# The manual pages of a build, checked as a reader meets them:
#   tests/man/manpages.sh MAN DIST
# MAN is the build's man directory (man1/, man5/), DIST its product tree.
# - groff (-ww, every warning) and man (--warnings) format every page without
#   a word on standard error;
# - the NAME line of each page is "name \- what it is", its name the file's;
# - every program of DRIVERS/ and TOOLS/ has its page in section 1, and every
#   page of section 1 is a program's;
# - every option a program's --help names is in its page.
# Exit code 1, with each fault named, when any check fails.
set -uo pipefail

man_dir=${1:-}
dist=${2:-}
if [ -z "$man_dir" ] || [ -z "$dist" ]; then
    echo "usage: manpages.sh MAN DIST" >&2
    exit 2
fi
faults=0
fault() {
    echo "manpages: $*" >&2
    faults=$((faults + 1))
}

pages=("$man_dir"/man1/*.1 "$man_dir"/man5/*.5)
[ -e "${pages[0]}" ] || { fault "no pages in $man_dir"; exit 1; }
for page in "${pages[@]}"; do
    name=$(basename "$page")
    name=${name%.*}
    said=$(groff -man -ww -z -Tutf8 "$page" 2>&1)
    [ -z "$said" ] && said=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
    [ -n "$said" ] && fault "$page: $said"
    # The line after .SH NAME, with roff's \- for the dash.
    whatis=$(sed -n '/^\.SH NAME$/{n;p;q}' "$page")
    case $whatis in
        "$(printf '%s' "$name" | sed 's/-/\\-/g') \\- "?*) ;;
        *) fault "$page: the NAME line is \"$whatis\", not \"$name \\- ...\"" ;;
    esac
done

for program in "$dist"/DRIVERS/* "$dist"/TOOLS/*; do
    [ -f "$program" ] && [ -x "$program" ] || continue
    name=$(basename "$program")
    page=$man_dir/man1/$name.1
    if [ ! -f "$page" ]; then
        fault "$name has no manual page ($page)"
        continue
    fi
    # A program that answers --help: each option of its usage is in the page.
    help=$("$program" --help 2>/dev/null </dev/null) || continue
    for option in $(printf '%s\n' "$help" | grep -o -- '--[a-z][a-z-]*' | sort -u); do
        grep -q -F -- "$(printf '%s' "$option" | sed 's/-/\\-/g')" "$page" ||
            fault "$page does not describe $option, which $name --help names"
    done
done
for page in "$man_dir"/man1/*.1; do
    name=$(basename "$page" .1)
    [ -x "$dist/DRIVERS/$name" ] || [ -x "$dist/TOOLS/$name" ] || fault "$page is the page of no program"
done

[ "$faults" -eq 0 ] || exit 1
echo "manpages: ${#pages[@]} pages, each formatted without a warning"
