#!/usr/bin/env bash
# No test writes into the source tree: its files are recorded before the tests
# and compared after them, and every file that came, went or changed is named.
#
#   tests/sourcetree/sourcetree.sh record SRC STATE [BUILD]
#   tests/sourcetree/sourcetree.sh check SRC STATE [BUILD]
#
# In a git work tree the record is every untracked file that .gitignore does
# not name and every changed tracked file, each with the digest of its
# contents; outside one it is every file but those of .git, build*/ and out/.
# A build directory BUILD inside SRC is left out either way: the tests write
# there. check fails (exit code 1) when the source tree differs from STATE.
set -euo pipefail

mode=${1:-}
src=${2:-}
state=${3:-}
build=${4:-}
if [ "$mode" != record ] && [ "$mode" != check ] || [ -z "$src" ] || [ -z "$state" ]; then
    echo "usage: sourcetree.sh record|check SRC STATE [BUILD]" >&2
    exit 2
fi
src=$(cd "$src" && pwd -P)
# The build directory as a path below SRC ("" when it lies elsewhere).
inside=""
if [ -n "$build" ] && [ -d "$build" ]; then
    build=$(cd "$build" && pwd -P)
    case $build/ in "$src"/*) inside=${build#"$src"/}/ ;; esac
fi

# Lines "DIGEST KIND PATH", sorted by path: KIND is new (a file git does not
# track), tracked (a tracked file changed) or file (outside a git work tree);
# DIGEST is "gone" for a tracked file that was removed.
snapshot() {
    (
        cd "$src"
        if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
            git ls-files -z --others --exclude-standard -- . | sed -z 's|^|new |'
            git ls-files -z --modified --deleted -- . | sed -z 's|^|tracked |'
        else
            find . \( -path ./.git -o -path './build*' -o -path ./out \) -prune -o -type f -print0 |
                sed -z 's|^\./|file |'
        fi | sort -zu -k2 | while IFS= read -r -d '' entry; do
            kind=${entry%% *} f=${entry#* }
            [ -n "$inside" ] && [ "${f#"$inside"}" != "$f" ] && continue
            if [ -f "$f" ]; then
                printf '%s %s %s\n' "$(sha256sum <"$f" | cut -c1-64)" "$kind" "$f"
            else
                printf 'gone %s %s\n' "$kind" "$f"
            fi
        done
    )
}

if [ "$mode" = record ]; then
    snapshot >"$state"
    exit 0
fi

[ -f "$state" ] || { echo "sourcetree: no record $state: run the record first" >&2; exit 1; }
now=$(snapshot)
# Both lists may be empty (a clean work tree): the record is told from the
# present by its file name, not by NR == FNR.
changes=$(printf '%s\n' "$now" | { grep -v '^$' || true; } | awk '
    { path = $0; sub(/^[^ ]+ [^ ]+ /, "", path) }
    FILENAME == ARGV[1] { before[path] = $1; next }
    {
        if (!(path in before)) print ($2 == "tracked" ? "  changed " : "  new file ") path
        else if (before[path] != $1) print "  changed " path
        delete before[path]
    }
    END { for (path in before) print "  changed back or removed " path }
' "$state" - | sort)
if [ -n "$changes" ]; then
    echo "The tests wrote into the source tree $src (they may write only into the build" >&2
    echo "directory and temporary directories):" >&2
    echo "$changes" >&2
    exit 1
fi
echo "sourcetree: $src is as it was before the tests"
