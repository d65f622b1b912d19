#!/usr/bin/env bash
# End-to-end run of Preview in the composer window under Xvfb, by key
# strokes: a script of three pages is opened, the second title selected
# (Home, Down in the title list) and F5 pressed; the viewer comes up with
# the book's title, at the second page (its first-page line on stderr, as
# FOLIVUE_TIMING asks), with the picture and the style sheet that page uses.
# The folders of the program, the book, the script and the home folder are
# listed before and after: Preview writes nothing.
#
#   e2e_preview.sh QUIREBIND FOLIVUE4 E2E_X11
#
# QB_E2E_SCREENSHOT=FILE.png keeps a picture of the screen with the viewer.
# Exit 77: xvfb-run or xdotool is missing.
set -euo pipefail

program=$1
viewer=$2
helper=$3

E2E_NAME=e2e_preview
E2E_SCREEN=1024x768x24
# shellcheck source=../../support/e2e.sh
source "$(dirname "$0")/../../support/e2e.sh"
unset QUIREBIND_SETTINGS QT_QPA_PLATFORM XDG_CONFIG_HOME XDG_STATE_HOME XDG_DATA_HOME \
    XDG_CACHE_HOME

logs=$work/logs
fail() {
    echo "e2e_preview: FAILED: $*" >&2
    for log in "$logs"/*.log; do
        [ -f "$log" ] && sed "s/^/  $(basename "$log" .log): /" "$log" >&2
    done
    exit 1
}

bin=$work/bin
book=$work/book
scripts=$work/scripts
export HOME=$work/home
mkdir -p "$bin" "$book/pics" "$scripts" "$HOME" "$logs"
cp "$program" "$bin/quirebind"
cp "$viewer" "$bin/Folivue4.bin"
printf '[Directories]\r\n' >"$bin/quirebind.ini"
echo '<html><head><title>The Garden Almanac</title></head><body><p>Spring</p></body></html>' \
    >"$book/one.htm"
echo '<html><head><title>Summer</title><link rel="stylesheet" href="summer.css"></head>' \
    '<body><h1>Summer</h1><img src="pics/sun.bmp"></body></html>' >"$book/two.htm"
echo 'h1 { color: #c04000 }' >"$book/summer.css"
# A 2 x 2 picture, 24 bits a pixel, rows padded to 8 bytes.
{
    printf 'BM\x46\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x02\0\0\0\x02\0\0\0\x01\0\x18\0'
    printf '\0\0\0\0\x10\0\0\0\x13\x0b\0\0\x13\x0b\0\0\0\0\0\0\0\0\0\0'
    printf '\x00\x40\xc0\x00\x40\xc0\0\0\x00\x40\xc0\x00\x40\xc0\0\0'
} >"$book/pics/sun.bmp"
echo '<html><head><title>Autumn</title></head><body><p>Autumn</p></body></html>' \
    >"$book/three.htm"
script=$scripts/almanac.ebo
printf '%s\r\n' "$book/one.htm" "$book/two.htm" "$book/three.htm" >"$script"

# Every file and folder with its size and time, and the temporary folder's
# names: what Preview may not change.
listing() {
    find "$bin" "$book" "$scripts" "$HOME" -printf '%p %s %T@\n' | sort
}
before=$(listing)

(cd "$work" && FOLIVUE_TIMING=1 exec "$bin/quirebind" "$script" >"$logs/composer.log" 2>&1) &
pid=$!
window=$(timeout 15 xdotool search --sync --onlyvisible --name '^Tovas Quirebind 4 - almanac\.ebo$' |
    head -n 1) || fail "the composer's window did not appear"
[ -n "$window" ] || fail "no composer window found"
eval "$(xdotool getwindowgeometry --shell "$window")"

# The title list fills the window's right part: a click below its three
# titles gives it the focus, Home and Down select the second title.
xdotool windowfocus --sync "$window" 2>/dev/null || true
xdotool mousemove --sync $((X + WIDTH - 120)) $((Y + HEIGHT * 3 / 4)) click 1
sleep 0.3
xdotool key Home Down
sleep 0.3
xdotool key F5

shown=$(timeout 15 xdotool search --sync --onlyvisible --name '^The Garden Almanac$' |
    head -n 1) || fail "no viewer window titled with the book's title"
[ -n "$shown" ] || fail "no viewer window found"
for _ in $(seq 1 100); do
    grep -q 'first page shown' "$logs/composer.log" && break
    sleep 0.1
done
grep -q '(page 2 of 3)' "$logs/composer.log" ||
    fail "the viewer did not open at the selected title's page"

if [ -n "${QB_E2E_SCREENSHOT:-}" ]; then
    sleep 0.5
    "$helper" shot "$QB_E2E_SCREENSHOT" || true
fi

"$helper" close "$shown" || fail "could not close the viewer"
for _ in $(seq 1 50); do
    xdotool search --onlyvisible --name '^The Garden Almanac$' >/dev/null 2>&1 || break
    sleep 0.1
done
xdotool search --onlyvisible --name '^The Garden Almanac$' >/dev/null 2>&1 &&
    fail "the viewer did not close"

after=$(listing)
[ "$before" = "$after" ] ||
    fail "Preview changed files:"$'\n'"$(diff <(echo "$before") <(echo "$after") || true)"

kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
pid=

echo "e2e_preview: passed"
