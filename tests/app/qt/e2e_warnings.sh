#!/usr/bin/env bash
# End-to-end runs of "Create Ebook..." in the composer window under Xvfb,
# driven by key strokes (xdotool): the box of warnings comes before
# anything is written for a title that is missing (Escape: Cancel, no save
# dialog and no ebook) and for a title behind the end marker ("Create
# &anyway": the save dialog, then the ebook); a clean title list, whose page
# uses a style sheet that is no title, goes to the save dialog without it.
#
#   e2e_warnings.sh QUIREBIND
#
# Exit 77: xvfb-run or xdotool is missing.
set -euo pipefail

program=$1

E2E_NAME=e2e_warnings
E2E_SCREEN=1024x768x24
# shellcheck source=../../support/e2e.sh
source "$(dirname "$0")/../../support/e2e.sh"
unset QUIREBIND_SETTINGS QT_QPA_PLATFORM

bin=$work/bin
book=$work/book
out=$work/out
mkdir -p "$bin" "$book" "$out"
cp "$program" "$bin/quirebind"
# The creation copies the template as it is: any bytes make an ebook here.
printf 'a viewer template\n' >"$bin/Folivue4.bin"
printf '[Directories]\r\n' >"$bin/quirebind.ini"
echo "<p>begin</p>" >"$book/bookbegin.htm"
echo "<p>end</p>" >"$book/bookend.htm"
echo '<link rel="stylesheet" href="style.css"><p>page</p>' >"$book/page.htm"
echo "p { color: teal }" >"$book/style.css"
echo "<p>late</p>" >"$book/late.htm"
script=$work/book.ebo
target=$out/book.exe

# Is a window of this exact name on the screen now?
shown() {
    xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1
}

# Waits up to 10 seconds for a window of this exact name and prints its id.
wait_for() {
    timeout 10 xdotool search --sync --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1
}

# Starts the composer with a script of the given titles and asks for
# "Create Ebook..." from the Ebook menu by keys ("C" twice: "Close Script"
# shares the letter).
start_and_create() {
    : >"$script"
    for title in "$@"; do
        printf '%s\r\n' "$title" >>"$script"
    done
    (cd "$work" && exec "$bin/quirebind" "$script" >"$work/out.log" 2>&1) &
    pid=$!
    window=$(timeout 15 xdotool search --sync --onlyvisible --name '^Tovas Quirebind 4 - book\.ebo$' |
        head -n 1) || fail "the window did not appear"
    [ -n "$window" ] || fail "no window found"
    xdotool windowfocus --sync "$window" 2>/dev/null || true
    xdotool key --clearmodifiers alt+e
    sleep 0.3
    xdotool key c
    sleep 0.1
    xdotool key c
    sleep 0.1
    xdotool key Return
}

# Types the target into the save dialog and answers the success message.
save_ebook() {
    local dialog
    dialog=$(wait_for 'Save As') || fail "the save dialog did not appear"
    [ -n "$dialog" ] || fail "no save dialog"
    xdotool windowfocus --sync "$dialog" 2>/dev/null || true
    sleep 0.2
    xdotool type --delay 5 "$target"
    xdotool key Return
    # The run's progress box has the program's name too: the message that
    # ends the run is looked for once the ebook is there.
    local tenths=0
    until [ -f "$target" ]; do
        [ "$tenths" -lt 300 ] || fail "the ebook was not written"
        sleep 0.1
        tenths=$((tenths + 1))
    done
    local done
    done=$(wait_for Quirebind4) || fail "no message after the ebook was saved"
    [ -n "$done" ] || fail "no message after the ebook was saved"
    xdotool windowfocus --sync "$done" 2>/dev/null || true
    xdotool key Return
}

stop_program() {
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    pid=
}

# A title that is missing: the box, and Escape (Cancel) writes nothing.
start_and_create "$book/bookbegin.htm" "$book/page.htm" "$book/gone.htm" "$book/bookend.htm"
box=$(wait_for Warnings) || fail "no box of warnings for a missing title"
[ -n "$box" ] || fail "no box of warnings for a missing title"
xdotool windowfocus --sync "$box" 2>/dev/null || true
xdotool key Escape
sleep 1
shown Warnings && fail "the box of warnings stayed after Escape"
shown 'Save As' && fail "Cancel went on to the save dialog"
[ -z "$(ls -A "$out")" ] || fail "Cancel left files: $(ls -A "$out")"
stop_program

# A title behind the end marker: the box, and Create anyway goes on.
start_and_create "$book/bookbegin.htm" "$book/page.htm" "$book/bookend.htm" "$book/late.htm"
box=$(wait_for Warnings) || fail "no box of warnings for a title behind the end marker"
[ -n "$box" ] || fail "no box of warnings for a title behind the end marker"
xdotool windowfocus --sync "$box" 2>/dev/null || true
xdotool key alt+a
save_ebook
stop_program
rm -f "$target"

# A clean list: no box, the save dialog at once.
start_and_create "$book/bookbegin.htm" "$book/page.htm" "$book/bookend.htm"
dialog=$(wait_for 'Save As') || fail "no save dialog for a clean list"
[ -n "$dialog" ] || fail "no save dialog for a clean list"
shown Warnings && fail "a box of warnings for a clean list"
save_ebook
stop_program

echo "e2e_warnings: passed"
