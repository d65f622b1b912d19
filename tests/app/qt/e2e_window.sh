#!/usr/bin/env bash
# End-to-end run of the composer window under Xvfb, driven by xdotool:
# the program starts with a script on its command line, a file is dragged
# from the file list onto the title list, the script is saved through the
# menu by keyboard, the window is closed (No to the save question), and the
# script file and the settings file that result are checked.
#
#   e2e_window.sh QUIREBIND E2E_X11
#
# The program is copied into a scratch folder, so that its own folder (shown
# by the file list after a script on the command line) and its settings file
# beside it belong to the test. QB_E2E_SCREENSHOT=FILE.png keeps a picture of
# the screen after the drop. Exit 77: xvfb-run or xdotool is missing.
set -euo pipefail

program=$1
helper=$2

E2E_NAME=e2e_window
E2E_SCREEN=1024x768x24
# shellcheck source=../../support/e2e.sh
source "$(dirname "$0")/../../support/e2e.sh"
unset QUIREBIND_SETTINGS QT_QPA_PLATFORM

bin=$work/bin
mkdir -p "$bin"
cp "$program" "$bin/quirebind"
# Enough files that any point of the file list lies on one of them.
for i in $(seq -w 1 60); do
    echo "<p>page $i</p>" >"$bin/page$i.htm"
done
echo "<p>first</p>" >"$work/first.htm"
script=$work/book.ebo
printf '%s\r\n' "$work/first.htm" >"$script"
settings=$bin/quirebind.ini
printf '[Directories]\r\nscratch=%s\r\n' "$work" >"$settings"

(cd "$work" && exec "$bin/quirebind" "$script" >"$work/out.log" 2>&1) &
pid=$!

window=$(timeout 15 xdotool search --sync --onlyvisible --name '^Tovas Quirebind 4 - book\.ebo$' |
    head -n 1) || fail "the window with the script's name in its caption did not appear"
[ -n "$window" ] || fail "no window found"
eval "$(xdotool getwindowgeometry --shell "$window")"
# X, Y, WIDTH, HEIGHT of the window now.

# Script lines: exactly the first entry and one page of the program's folder.
script_has_page() {
    tr -d '\r' <"$script" | grep -Eq "^$bin/page[0-9]+\.htm\$"
}

drag_file_to_titles() {
    local sx=$((X + 40)) sy=$((Y + HEIGHT - 60))
    local tx=$((X + WIDTH - 150)) ty=$((Y + 80))
    xdotool mousemove --sync "$sx" "$sy"
    sleep 0.2
    xdotool mousedown 1
    sleep 0.2
    xdotool mousemove --sync $((sx + 4)) $((sy - 4))
    sleep 0.1
    xdotool mousemove --sync $((sx + 12)) $((sy - 12))
    sleep 0.1
    xdotool mousemove --sync $(((sx + tx) / 2)) $(((sy + ty) / 2))
    sleep 0.1
    xdotool mousemove --sync "$tx" "$ty"
    sleep 0.2
    xdotool mousemove --sync $((tx + 2)) $((ty + 2))
    sleep 0.2
    xdotool mouseup 1
    sleep 0.3
}

save_script_by_menu() {
    xdotool windowfocus --sync "$window" 2>/dev/null || true
    xdotool key --clearmodifiers alt+e
    sleep 0.3
    xdotool key s
}

saved=
for attempt in 1 2 3; do
    drag_file_to_titles
    save_script_by_menu
    for _ in $(seq 1 20); do
        if script_has_page; then
            saved=yes
            break
        fi
        sleep 0.1
    done
    [ -n "$saved" ] && break
    echo "e2e_window: attempt $attempt did not add a file, trying again" >&2
    xdotool key Escape
done
[ -n "$saved" ] || fail "the dragged file did not reach the saved script"

if [ -n "${QB_E2E_SCREENSHOT:-}" ]; then
    "$helper" shot "$QB_E2E_SCREENSHOT" || true
fi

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
if kill -0 "$pid" 2>/dev/null; then
    fail "the program did not end after the save question was answered No"
fi
status=0
wait "$pid" || status=$?
pid=
[ "$status" -eq 0 ] || fail "the program ended with status $status"

# The script: the first entry and the dropped file, each ending in CR LF.
mapfile -t lines < <(tr -d '\r' <"$script")
[ "${#lines[@]}" -eq 2 ] || fail "the script holds ${#lines[@]} lines: ${lines[*]}"
[ "${lines[0]}" = "$work/first.htm" ] || fail "first line: ${lines[0]}"
[[ "${lines[1]}" =~ ^$bin/page[0-9]+\.htm$ ]] || fail "second line: ${lines[1]}"
[ "$(grep -c $'\r$' "$script")" -eq 2 ] || fail "the script's lines do not end in CR LF"

# The settings: the placement of the window as it was, the favourite kept.
ini=$(tr -d '\r' <"$settings")
expect_line() {
    grep -qxF -- "$1" <<<"$ini" || fail "the settings file lacks '$1':"$'\n'"$ini"
}
expect_line "[BookerF]"
expect_line "State=0"
expect_line "Left=$X"
expect_line "Top=$Y"
expect_line "Width=$WIDTH"
expect_line "Height=$HEIGHT"
expect_line "[Directories]"
expect_line "scratch=$work"

echo "e2e_window: passed"
