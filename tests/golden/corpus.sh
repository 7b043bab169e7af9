#!/usr/bin/env bash
# Writes the golden corpus's metafiles as clear text:
#   tests/golden/corpus.sh OUTDIR IDENTITY
# One file NAME.txt per metafile, for TOOLS/mfcompile. Together they reach
# every drawing element, line type, colour, fill pattern, text alignment,
# extent orientation and both VDC precisions; the damaged variants are made
# from the compiled files by golden.sh.
set -euo pipefail

out=$1
identity=$2
mkdir -p "$out"

# ---- pieces ---------------------------------------------------------------

# header [VDCPREC]: the metafile descriptor (16-bit integers and VDC unless told).
header() {
    cat <<EOF
BEGMF "$identity";
MFVERSION 1;
MFDESC "golden corpus";
VDCTYPE 0;
INTEGERPREC 16;
INDEXPREC 16;
COLRPREC 8;
COLRINDEXPREC 16;
MAXCOLRINDEX 255;
EOF
}

# picture NAME X1 Y1 X2 Y2 [VDCPREC]: BEGPIC .. BEGPICBODY with the extent given.
picture() {
    echo "BEGPIC \"$1\";"
    echo "COLRMODE 0;"
    [ -n "${6:-}" ] && echo "VDCINTEGERPREC $6;"
    echo "VDCEXT ($2,$3) ($4,$5);"
    echo "BEGPICBODY;"
    echo "X_PICTSIZE 4000;"
}

endpicture() { echo "ENDPIC;"; }
trailer() { echo "ENDMF;"; }

# whole NAME BODY-FUNCTION [X1 Y1 X2 Y2 [VDCPREC]]: one metafile of one picture.
whole() {
    local name=$1 body=$2
    shift 2
    local ext=("${@:-}")
    [ ${#ext[@]} -ge 4 ] || ext=(0 0 32000 20000)
    {
        header
        picture "$name" "${ext[@]}"
        "$body"
        endpicture
        trailer
    } >"$out/$name.txt"
}

# ---- bodies ---------------------------------------------------------------

# Lines of the current line type in eight directions, a polyline of short
# steps, a zero-length line and one that leaves the extent.
lines_body() {
    echo "LINECOLR 1;"
    echo "LINE (16000,10000) (28000,10000);"
    echo "LINE (16000,10000) (4000,10000);"
    echo "LINE (16000,10000) (16000,18000);"
    echo "LINE (16000,10000) (16000,2000);"
    echo "LINE (16000,10000) (25000,17000);"
    echo "LINE (16000,10000) (7000,3000);"
    echo "LINE (16000,10000) (7000,17000);"
    echo "LINE (16000,10000) (25000,3000);"
    echo "LINECOLR 2;"
    echo "LINE (1000,1000) (1150,1100) (1300,1000) (1450,1100) (1600,1000) (1750,1100) (1900,1000);"
    echo "LINE (5000,5000) (5000,5000);"
    echo "LINE (31000,19000) (32700,21000) (-500,-700);"
    echo "LINECOLR 3;"
    echo "LINE (2000,15000) (2001,15003) (2010,15030) (2100,15300) (3000,18000);"
}
for t in 0 1 2 3 4 5 9; do
    eval "lines_t${t}() { echo 'LINETYPE $t;'; lines_body; }"
    whole "lines_t$t" "lines_t$t"
done

# Every colour index of the palettes and past them, as lines and filled boxes.
colours() {
    local i
    for i in $(seq 0 17); do
        echo "LINECOLR $i;"
        echo "LINE ($((1000 + i * 1600)),1000) ($((1000 + i * 1600)),9000);"
        echo "FILLCOLR $i;"
        echo "RECT ($((1000 + i * 1600)),10000) ($((2200 + i * 1600)),19000);"
    done
}
whole colours colours

# Filled boxes with every fill pattern number (and some outside the table).
hatches() {
    local i x y n=0
    echo "FILLCOLR 4;"
    for i in $(seq 0 23) -1 99; do
        x=$((n % 13 * 2400 + 500))
        y=$((n / 13 * 9000 + 1000))
        n=$((n + 1))
        echo "HATCHINDEX $i;"
        [ "$i" = 7 ] && echo "PATINDEX 11;"
        echo "RECT ($x,$y) ($((x + 2000)),$((y + 8000)));"
    done
}
whole hatches hatches

# Rectangles with corners given in every order, thin and degenerate ones.
rects() {
    echo "FILLCOLR 2;"
    echo "RECT (1000,1000) (5000,4000);"
    echo "RECT (10000,4000) (6000,1000);"
    echo "RECT (11000,1000) (15000,1000);"
    echo "RECT (16000,1000) (16000,9000);"
    echo "RECT (17000,2000) (17001,2001);"
    echo "FILLCOLR 3;"
    echo "RECT (-5000,-5000) (3000,12000);"
    echo "RECT (20000,12000) (32700,30000);"
    echo "X_BNDBACKGD (2000,15000) (12000,19000);"
    echo "FILLCOLR 5;"
    echo "X_BNDBACKGD (30000,19000) (22000,14000);"
}
whole rects rects

# Filled circles of small to very large radius.
circles() {
    echo "FILLCOLR 2;"
    echo "CIRCLE (2000,2000) 1;"
    echo "CIRCLE (4000,2000) 10;"
    echo "CIRCLE (8000,3000) 300;"
    echo "FILLCOLR 3;"
    echo "CIRCLE (16000,10000) 5000;"
    echo "FILLCOLR 6;"
    echo "HATCHINDEX 17;"
    echo "CIRCLE (28000,15000) 2500;"
    echo "CIRCLE (31000,1000) 3000;"
}
whole circles circles

# Circles as large as the extent allows, in an extent of +-32,767.
bigcircles() {
    echo "FILLCOLR 2;"
    echo "CIRCLE (0,0) 20000;"
    echo "LINECOLR 1;"
    echo "ARCCTR (0,0) (25000,0) (-25000,0) 25000;"
    echo "ARCCTR (0,0) (-25000,0) (25000,0) 25000;"
    echo "ARCCTR (0,0) (30000,0) (-30000,0) 30000;"
    echo "ARCCTR (0,0) (-30000,0) (30000,0) 30000;"
    echo "FILLCOLR 4;"
    echo "CIRCLE (0,0) 2000;"
}
whole bigcircles bigcircles -32767 -32767 32767 32767

# Circles, arcs and rings in extents turned every way (the transform mirrors).
orient() {
    echo "FILLCOLR 2;"
    echo "CIRCLE (8000,6000) 2000;"
    echo "LINECOLR 1;"
    echo "ARCCTR (8000,6000) (3000,0) (-3000,0) 3000;"
    echo "ARCCTR (8000,6000) (-3000,0) (3000,0) 3000;"
    echo "ARCCTR (20000,6000) (3000,0) (0,3000) 3000;"
    echo "LINE (1000,1000) (30000,1000) (30000,19000);"
    echo "X_ARC90 (24000,14000) (27000,17000) 0 0 0;"
    echo "X_ARC90 (24000,14000) (21000,11000) 1 0 0;"
    echo "FILLCOLR 3;"
    echo "X_ARC90 (12000,14000) (15000,17000) 0 500 500;"
    echo "X_RADCRNR (4000,16000) (2000,18000) 1;"
    echo "TEXTCOLR 4;"
    echo "CHARHEIGHT 700;"
    echo "TEXT (2000,10000) 1 \"Turned\";"
}
whole orient_normal orient 0 0 32000 20000
whole orient_flipx orient 32000 0 0 20000
whole orient_flipy orient 0 20000 32000 0
whole orient_flipxy orient 32000 20000 0 0
whole orient_portrait orient 0 0 20000 32000
whole orient_negative orient -16000 -10000 16000 10000

# The same drawing at 32-bit VDC, scaled by 100.
wide() {
    echo "LINECOLR 1;"
    echo "LINETYPE 1;"
    echo "LINE (100000,100000) (3100000,1900000);"
    echo "LINETYPE 0;"
    echo "LINE (100000,1900000) (3100000,100000);"
    echo "FILLCOLR 2;"
    echo "RECT (200000,200000) (900000,700000);"
    echo "CIRCLE (1600000,1000000) 400000;"
    echo "TEXTCOLR 3;"
    echo "CHARHEIGHT 80000;"
    echo "TEXT (200000,1500000) 0 \"Wide VDC\";"
}
whole vdc32 wide 0 0 3200000 2000000 32

# Open arcs, arcs that make a circle, unrelated arcs, arcs before other elements.
arcs() {
    echo "LINECOLR 1;"
    echo "ARCCTR (4000,4000) (2000,0) (0,2000) 2000;"
    echo "ARCCTR (4000,4000) (0,2000) (2000,0) 2000;"
    echo "ARCCTR (12000,4000) (2000,0) (-2000,0) 2000;"
    echo "LINE (10000,9000) (14000,9000);"
    echo "LINECOLR 2;"
    echo "LINETYPE 1;"
    echo "ARCCTR (20000,4000) (2000,0) (0,-2000) 2000;"
    echo "ARCCTR (26000,4000) (-1414,1414) (1414,1414) 2000;"
    echo "LINETYPE 3;"
    echo "ARCCTR (6000,14000) (3000,0) (-3000,0) 3000;"
    echo "ARCCTR (6000,14000) (-3000,0) (3000,0) 3000;"
    echo "LINETYPE 0;"
    echo "ARCCTR (18000,14000) (0,2500) (0,2500) 2500;"
    echo "ARCCTR (27000,14000) (1000,0) (0,1000) 2500;"
}
whole arcs arcs

# Quarter arcs, rings and rounded corners with every flag and corner value.
quarters() {
    local f i
    echo "LINECOLR 1;"
    i=0
    for f in 0 1 2 3; do
        echo "X_ARC90 ($((3000 + i * 7000)),3000) ($((5000 + i * 7000)),5000) $f 0 0;"
        echo "X_ARC90 ($((3000 + i * 7000)),8000) ($((1000 + i * 7000)),6000) $f 5 -5;"
        i=$((i + 1))
    done
    echo "FILLCOLR 3;"
    i=0
    for f in 0 1 2 3; do
        echo "X_ARC90 ($((3000 + i * 7000)),12000) ($((6000 + i * 7000)),15000) $f 400 400;"
        echo "X_RADCRNR ($((4000 + i * 7000)),18000) ($((2000 + i * 7000)),19500) $f;"
        i=$((i + 1))
    done
    echo "HATCHINDEX 5;"
    echo "X_ARC90 (30000,10000) (27000,7000) 0 300 0;"
}
whole quarters quarters

# Texts: fixed and proportional spacing, heights, accented letters.
texts() {
    local h y=1000
    echo "TEXTCOLR 1;"
    for h in 100 300 450 700 1000 2000; do
        echo "CHARHEIGHT $h;"
        echo "X_TEXTSPIND 0;"
        echo "TEXT (1000,$y) 1 \"Fixed $h ABC xyz 0123\";"
        echo "X_TEXTSPIND 1;"
        echo "TEXT (16000,$y) 1 \"Proportional $h Wim\";"
        y=$((y + h + 1200))
    done
    echo "TEXTCOLR 2;"
    echo "CHARHEIGHT 600;"
    echo "TEXT (1000,17500) 1 \"Übergröße café ñ ÅÆ £ ½ ¿ é\";"
    echo "TEXT (1000,18800) 1 \"\";"
    echo "TEXTCOLR 40;"
    echo "TEXT (1000,19000) 1 \"undefined colour\";"
}
whole texts texts

# Texts placed in boxes at every alignment, in a box too small and outside.
boxtexts() {
    local a x y
    echo "TEXTCOLR 1;"
    echo "CHARHEIGHT 500;"
    for a in 0 1 2 3 4 5 6 7 8 9 10; do
        x=$((a % 4 * 8000 + 200))
        y=$((a / 4 * 6000 + 500))
        echo "LINECOLR 8;"
        echo "LINE ($x,$y) ($((x + 7000)),$y) ($((x + 7000)),$((y + 4000))) ($x,$((y + 4000))) ($x,$y);"
        echo "X_BOXTEXT ($x,$y) ($((x + 7000)),$((y + 4000))) 0 $a;"
        echo "TEXT ($((x + 100)),$((y + 100))) 1 \"Align $a\";"
    done
    echo "X_BOXTEXT (25000,15000) (26000,15400) 0 4;"
    echo "TEXT (25000,15000) 1 \"A long text in a small box\";"
    echo "X_BOXTEXT (32100,20100) (32700,20700) 0 0;"
    echo "TEXT (32100,20100) 1 \"Outside\";"
    echo "X_BOXTEXT (1000,1000) (3000,2000) 0 4;"
    echo "TEXTCOLR 40;"
    echo "TEXT (1000,1000) 1 \"invisible\";"
    echo "TEXTCOLR 3;"
    echo "TEXT (26000,19000) 1 \"plain\";"
}
whole boxtexts boxtexts

# Drawing before any colour element: the picture's default colours.
defaults() {
    echo "LINE (1000,1000) (30000,19000);"
    echo "RECT (2000,12000) (8000,18000);"
    echo "CIRCLE (20000,6000) 2000;"
    echo "TEXT (12000,15000) 1 \"Default colour\";"
    echo "LINECOLR 1;"
    echo "LINE (1000,19000) (30000,1000);"
}
whole defaults defaults

# Control elements and elements the drivers pass over.
misc() {
    echo "MESSAGE 0 \"A message to the user\";"
    echo "CLIPRECT (0,0) (16000,10000);"
    echo "CLIP 1;"
    echo "LINECOLR 1;"
    echo "LINE (0,0) (32000,20000);"
    echo "CLIP 0;"
    echo "LINE (0,20000) (32000,0);"
    echo "TEXTFONTINDEX 2;"
    echo "INTSTYLE 0;"
    echo "EDGEVIS 0;"
    echo "EDGEWIDTH 40;"
    echo "EDGECOLR 3;"
    echo "X_NOEJECT;"
    echo "X_BGCOLOR 3;"
    echo "FILLCOLR 5;"
    echo "RECT (12000,8000) (20000,12000);"
}
whole misc misc

# Three pictures in one metafile, each in other colours.
{
    header
    for p in 1 2 3; do
        picture "page $p" 0 0 32000 20000
        echo "LINECOLR $p;"
        echo "LINETYPE $p;"
        echo "LINE (1000,1000) (31000,19000);"
        echo "FILLCOLR $((p + 3));"
        echo "RECT ($((p * 5000)),2000) ($((p * 5000 + 3000)),6000);"
        echo "TEXTCOLR $p;"
        echo "CHARHEIGHT 800;"
        echo "TEXT (2000,15000) 1 \"Page $p\";"
        endpicture
    done
    trailer
} >"$out/pictures3.txt"

# A metafile without a picture.
{
    header
    trailer
} >"$out/nopicture.txt"

# A picture that draws nothing.
{
    header
    picture "empty" 0 0 32000 20000
    endpicture
    trailer
} >"$out/emptypicture.txt"

# An empty extent (zero width), and one of zero height.
whole extent_nowidth misc 5000 0 5000 20000
whole extent_noheight misc 0 7000 32000 7000

# A long dashed polyline with many segments (a full queue and more).
longline() {
    local i
    echo "LINECOLR 4;"
    echo "LINETYPE 1;"
    printf 'LINE'
    for i in $(seq 0 400); do
        printf ' (%d,%d)' $((i * 75 + 500)) $(((i % 2) * 15000 + 2000))
    done
    echo ";"
}
whole longline longline
