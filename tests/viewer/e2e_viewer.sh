#!/usr/bin/env bash
# End-to-end run of an ebook under Xvfb, driven by real key strokes with
# xdotool: the book is made by quirebind-cli from the real viewer template,
# started, paged (Page Down, Ctrl+Page Down) and zoomed from the keyboard, the key list (F1) is opened
# and closed, Escape leaves the book open, Ctrl+Q closes it; the place is
# kept, and the next start opens where the reader stopped; no sound folder
# is left behind.
#
#   e2e_viewer.sh FOLIVUE4_BIN QUIREBIND_CLI
#
# Exit 77: xvfb-run or xdotool is missing.
set -euo pipefail

viewer=$1
cli=$2

E2E_NAME=e2e_viewer
E2E_SCREEN=1280x1024x24
# shellcheck source=../support/e2e.sh
source "$(dirname "$0")/../support/e2e.sh"

fail() {
    echo "e2e_viewer: FAILED: $*" >&2
    if [ -f "$work/out.log" ]; then
        sed 's/^/  viewer: /' "$work/out.log" >&2
    fi
    exit 1
}

export XDG_STATE_HOME=$work/state
export FOLIVUE_OPENER=/bin/true
# The sound folders are made here; none may be left behind.
mkdir -m 700 "$work/run"
export XDG_RUNTIME_DIR=$work/run
printf '<html><head><title>Keys Tour</title></head><body><p>one</p></body></html>' >"$work/one.htm"
printf '<html><head><title>Two</title></head><body><p>two</p></body></html>' >"$work/two.htm"
printf 'three\n' >"$work/three.txt"
printf '%s\r\n' "$work/one.htm" "$work/two.htm" "$work/three.txt" >"$work/book.ebo"
"$cli" create --force --template "$viewer" "$work/book.ebo" "$work/k.exe" >/dev/null ||
    fail "the ebook could not be created"

start_book() {
    "$work/k.exe" >"$work/out.log" 2>&1 &
    pid=$!
    window=$(timeout 15 xdotool search --sync --onlyvisible --name '^Keys Tour$' | head -n 1) ||
        fail "the window with the book's title did not appear"
    xdotool windowfocus --sync "$window" 2>/dev/null || true
    sleep 0.3
}

wait_for_end() {
    for _ in $(seq 1 50); do
        kill -0 "$pid" 2>/dev/null || return 0
        sleep 0.1
    done
    fail "$1"
}

start_book
# Page Down at the end of a short page turns to the next one.
xdotool key --clearmodifiers Next
sleep 0.2
xdotool key --clearmodifiers ctrl+Next
sleep 0.2
xdotool key --clearmodifiers ctrl+plus
sleep 0.2

# F1 lists the keys; Escape closes that list, and a second Escape leaves
# the book open.
xdotool key F1
keys=$(timeout 10 xdotool search --sync --onlyvisible --name '^Keys Tour: keys$' | head -n 1) ||
    fail "F1 did not show the keys"
xdotool windowfocus --sync "$keys" 2>/dev/null || true
xdotool key Escape
sleep 0.5
if xdotool search --onlyvisible --name '^Keys Tour: keys$' >/dev/null 2>&1; then
    fail "Escape did not close the list of keys"
fi
xdotool windowfocus --sync "$window" 2>/dev/null || true
xdotool key Escape
sleep 0.5
kill -0 "$pid" 2>/dev/null || fail "Escape closed the book"

xdotool key --clearmodifiers ctrl+q
wait_for_end "Ctrl+Q did not close the book"
pid=

state=$(cat "$XDG_STATE_HOME"/quirebind/*.state 2>/dev/null) || fail "no place was kept"
grep -qx 'page=3' <<<"$state" || fail "the kept page is not the third: $state"
grep -qx 'zoom=110' <<<"$state" || fail "the zoom was not kept: $state"

# The next start opens where the reader stopped.
line=$("$work/k.exe" --first-page-time 2>&1 | grep 'first page shown') ||
    fail "the timing run showed no page"
grep -q '(page 3 of 3)' <<<"$line" || fail "the book did not open at the kept page: $line"
# The template alone says that no book is attached; OK ends it.
"$viewer" >"$work/out.log" 2>&1 &
pid=$!
box=$(timeout 10 xdotool search --sync --onlyvisible --name '^Quirebind Reader$' | head -n 1) ||
    fail "the template alone showed no box"
xdotool windowfocus --sync "$box" 2>/dev/null || true
xdotool key Return
wait_for_end "the box did not end the template"
status=0
wait "$pid" || status=$?
pid=
[ "$status" -eq 2 ] || fail "the template alone ended with $status, not 2"
grep -q 'No book is attached' "$work/out.log" || fail "the template alone did not say why"

# A picture of the window, for a look at any page.
"$work/k.exe" --page 2 --screenshot "$work/shot.png" >"$work/out.log" 2>&1 ||
    fail "the screenshot run failed"
[ "$(head -c 8 "$work/shot.png" | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] ||
    fail "the screenshot is no PNG file"
left=$(find "$work/run" -mindepth 1 ! -path "$work/run/folivue")
[ -z "$left" ] || fail "sound folders were left behind: $left"
echo "e2e_viewer: ok"
