#!/usr/bin/env bash
# End-to-end run of undo and redo in the composer window under Xvfb, driven
# by real key strokes (xdotool after windowfocus): a title is deleted, the
# deletion undone (Ctrl+Z) and redone (Ctrl+Shift+Z); a title is moved down
# twice with Alt+Down (the moved title keeps the focus and the selection, so
# the second press and a Delete take it again), and the moves are undone and
# redone (Ctrl+Y); a title dragged down stays selected too (a Delete takes
# it), and the drag is undone. After each step Ctrl+S saves the open
# script, whose lines show the title list.
#
#   e2e_undo.sh QUIREBIND E2E_X11
#
# Exit 77: xvfb-run or xdotool is missing.
set -euo pipefail

program=$1
helper=$2

E2E_NAME=e2e_undo
E2E_SCREEN=1024x768x24
# shellcheck source=../../support/e2e.sh
source "$(dirname "$0")/../../support/e2e.sh"
unset QUIREBIND_SETTINGS QT_QPA_PLATFORM

bin=$work/bin
mkdir -p "$bin"
cp "$program" "$bin/quirebind"
printf '[Directories]\r\n' >"$bin/quirebind.ini"
script=$work/book.ebo
: >"$script"
for name in a b c d; do
    echo "<title>$name</title>" >"$work/$name.htm"
    printf '%s\r\n' "$work/$name.htm" >>"$script"
done

(cd "$work" && exec "$bin/quirebind" "$script" >"$work/out.log" 2>&1) &
pid=$!
window=$(timeout 15 xdotool search --sync --onlyvisible --name '^Tovas Quirebind 4 - book\.ebo$' |
    head -n 1) || fail "the window did not appear"
[ -n "$window" ] || fail "no window found"
eval "$(xdotool getwindowgeometry --shell "$window")"

# The titles the saved script holds, by their names: "a b c d".
saved_titles() {
    tr -d '\r' <"$script" | sed "s|^$work/||; s|\.htm\$||" | tr '\n' ' ' | sed 's/ $//'
}

# Presses the keys, saves with Ctrl+S and waits for the script to hold the
# expected titles.
step=0
expect_after() {
    local expected=$1
    shift
    step=$((step + 1))
    xdotool windowfocus --sync "$window" 2>/dev/null || true
    for key in "$@"; do
        xdotool key --clearmodifiers "$key"
        sleep 0.15
    done
    : >"$script"
    xdotool key --clearmodifiers ctrl+s
    for _ in $(seq 1 50); do
        if [ -s "$script" ] && [ "$(saved_titles)" = "$expected" ]; then
            return 0
        fi
        sleep 0.1
    done
    fail "step $step ($*): the title list is '$(saved_titles)', not '$expected'"
}

# A click below the titles gives the title list the focus; Home and Down
# select the second title alone.
xdotool mousemove --sync $((X + WIDTH - 100)) $((Y + HEIGHT - 40))
sleep 0.2
xdotool click 1
sleep 0.2

expect_after "a c d" Home Down Delete
expect_after "a b c d" ctrl+z
expect_after "a c d" ctrl+shift+z
expect_after "a b c d" ctrl+z
expect_after "a c b d" alt+Down
expect_after "a c d b" alt+Down
expect_after "a c d" Delete
expect_after "a c d b" ctrl+z
expect_after "a b c d" ctrl+z ctrl+z
expect_after "a c b d" ctrl+y

# A drag of the first title onto the third: the selected first title's band
# of the selection colour gives the rows' places.
x=$((X + WIDTH - 60))
expect_after "a c b d" Home
band=$("$helper" highlight "$x")
[ -n "$band" ] || fail "the selected first title is not drawn in the selection colour"
read -r top bottom <<<"$band"
row=$((bottom - top + 1))
drag_first_onto_third() {
    local y0=$((top + row / 2)) y2=$((top + 2 * row + row / 2))
    xdotool mousemove --sync "$x" "$y0"
    sleep 0.2
    xdotool mousedown 1
    sleep 0.2
    for y in $((y0 + 3)) $((y0 + 8)) $(((y0 + y2) / 2)) "$y2" $((y2 + 1)); do
        xdotool mousemove --sync "$x" "$y"
        sleep 0.15
    done
    xdotool mouseup 1
    sleep 0.3
}
for attempt in 1 2 3; do
    drag_first_onto_third
    : >"$script"
    xdotool key --clearmodifiers ctrl+s
    for _ in $(seq 1 30); do
        [ -s "$script" ] && break
        sleep 0.1
    done
    [ "$(saved_titles)" = "c b a d" ] && break
    [ "$(saved_titles)" = "a c b d" ] || fail "the drag left '$(saved_titles)'"
    echo "e2e_undo: drag attempt $attempt moved nothing, trying again" >&2
done
[ "$(saved_titles)" = "c b a d" ] || fail "the dragged title did not move"
expect_after "c b d" Delete
expect_after "c b a d" ctrl+z
expect_after "a c b d" ctrl+z

# The close box: the save question comes, No closes the window.
"$helper" close "$window" || fail "could not send the close message"
question=$(timeout 10 xdotool search --sync --onlyvisible --name '^Confirm$' | head -n 1) ||
    fail "the save question did not appear"
xdotool windowfocus --sync "$question" 2>/dev/null || true
xdotool key n
for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "the program did not end after the save question was answered No"
status=0
wait "$pid" || status=$?
pid=
[ "$status" -eq 0 ] || fail "the program ended with status $status"
echo "e2e_undo: passed"
