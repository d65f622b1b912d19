#!/usr/bin/env bash
# The font kinds that the static template reads, and those it leaves out.
# Each case is a font folder, named by fontconfig's configuration, and a
# page that asks for one family of it; the cache is written by this
# system's fontconfig (with every FreeType module), as a reader's desktop
# writes it. The template must show each page: a TrueType font and a font
# collection draw their characters, which the page without them shows
# otherwise; for a bitmap font of a kind the template leaves out (BDF),
# which fontconfig still chooses, the page is shown with its text.
#
#   template_fonts_test.sh BUILD_DIR
#
# Run under xvfb-run (DISPLAY and XAUTHORITY set). Exit 77: Python's PIL,
# fontconfig's fc-cache or fc-match, or a font of the cases is missing.
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "template_fonts_test: FAILED: $*" >&2
    exit 1
}
skip() {
    echo "template_fonts_test: skipped: $*"
    exit 77
}

: "${DISPLAY:?run under xvfb-run}" "${XAUTHORITY:?run under xvfb-run}"
/usr/bin/python3 -c 'import PIL' 2>/dev/null || skip "Python's PIL is missing"
command -v fc-cache >/dev/null && command -v fc-match >/dev/null || skip "no fc-cache or fc-match"
dejavu=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
wqy=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
for font in "$dejavu" "$wqy"; do
    [ -f "$font" ] || skip "no font $font"
done
cp "$build/bin/Folivue4.bin" "$work/viewer"

# A BDF font of the family Qbbitmap: every printable ASCII character is a
# full block of 8 by 16 pixels.
bitmap=$work/qbbitmap.bdf
{
    printf 'STARTFONT 2.1\nFONT -qb-Qbbitmap-medium-r-normal--16-160-75-75-c-80-iso10646-1\n'
    printf 'SIZE 16 75 75\nFONTBOUNDINGBOX 8 16 0 -4\nSTARTPROPERTIES 4\n'
    printf 'FAMILY_NAME "Qbbitmap"\nWEIGHT_NAME "Medium"\nFONT_ASCENT 12\nFONT_DESCENT 4\n'
    printf 'ENDPROPERTIES\nCHARS 95\n'
    for code in $(seq 32 126); do
        printf 'STARTCHAR c%d\nENCODING %d\nSWIDTH 500 0\nDWIDTH 8 0\nBBX 8 16 0 -4\nBITMAP\n' \
            "$code" "$code"
        printf 'FF\n%.0s' $(seq 16)
        printf 'ENDCHAR\n'
    done
    printf 'ENDFONT\n'
} >"$bitmap"

# The cases: name, the fonts of the folder, the family and the text of the
# page.
cases=(
    "truetype|$dejavu|DejaVu Sans|Hello, reader"
    "collection|$dejavu $wqy|WenQuanYi Micro Hei|中文书籍的第一页"
    "collection-absent|$dejavu|WenQuanYi Micro Hei|中文书籍的第一页"
    "bdf|$dejavu $bitmap|Qbbitmap|Hello, reader"
)
for row in "${cases[@]}"; do
    IFS='|' read -r name files family text <<<"$row"
    dir=$work/$name
    mkdir -p "$dir/fonts" "$dir/cache" "$dir/home"
    for file in $files; do
        cp "$file" "$dir/fonts/"
    done
    cat >"$dir/fonts.conf" <<EOF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig><dir>$dir/fonts</dir><cachedir>$dir/cache</cachedir></fontconfig>
EOF
    FONTCONFIG_FILE=$dir/fonts.conf fc-cache -f >/dev/null ||
        fail "$name: fc-cache could not write the cache"
    printf '<html><body><p style="font-family: %s; font-size: 32px">%s</p></body></html>\n' \
        "$family" "$text" >"$dir/page.htm"
    printf '%s\r\n' "$dir/page.htm" >"$dir/book.ebo"
    "$build/bin/quirebind-cli" create --force --template "$work/viewer" "$dir/book.ebo" \
        "$dir/book.exe" >"$dir/create.log" 2>&1 ||
        fail "$name: no ebook: $(cat "$dir/create.log")"
    env -i DISPLAY="$DISPLAY" XAUTHORITY="$XAUTHORITY" HOME="$dir/home" \
        FONTCONFIG_FILE="$dir/fonts.conf" "$work/viewer" --book "$dir/book.exe" \
        --screenshot "$dir/page.png" >"$dir/viewer.log" 2>&1 ||
        fail "$name: no picture of the page: $(cat "$dir/viewer.log")"
done

# fontconfig chooses the BDF font for its family: the template is given a
# font of a kind it leaves out.
chosen=$(FONTCONFIG_FILE=$work/bdf/fonts.conf fc-match -f '%{file}' Qbbitmap)
[ "$chosen" = "$work/bdf/fonts/qbbitmap.bdf" ] ||
    fail "fontconfig chose $chosen for Qbbitmap, not the BDF font"

/usr/bin/python3 - "$work" <<'EOF' || fail "the pages do not show their fonts"
import sys
from PIL import Image, ImageChops

work = sys.argv[1]
pages = {name: Image.open(f"{work}/{name}/page.png").convert("L")
         for name in ("truetype", "collection", "collection-absent", "bdf")}


def ink(page):
    # Dark pixels: the text's (the page is black on white).
    return sum(page.point(lambda v: 255 if v < 128 else 0).histogram()[255:])


for name, page in pages.items():
    if ink(page) == 0:
        sys.exit(f"{name}: the page shows no text")
if ImageChops.difference(pages["collection"], pages["collection-absent"]).getbbox() is None:
    sys.exit("the collection's characters look as they do without it")
EOF
echo "template_fonts_test: ok"
