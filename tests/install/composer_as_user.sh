#!/usr/bin/env bash
# The installed composer as an ordinary user sees it, on a display of its
# own: started the first time without a script it opens the sample book;
# Ctrl+S asks for a name in the user's own scripts folder (the program's
# folder belongs to root) and saves there without an error box; the settings
# file remembers that the sample was offered. Run by package_test.sh under
# xvfb-run, with the root of an installation of the package.
#
#   composer_as_user.sh ROOT
#
# Run as root, the composer runs as the unprivileged user 65534 (setpriv);
# otherwise as the user running the test. Its home is a scratch folder.
set -euo pipefail
root=$1

work=$(mktemp -d)
pid=
cleanup() {
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "composer_as_user: FAILED: $*" >&2
    if [ -f "$work/out.log" ]; then
        sed 's/^/  program: /' "$work/out.log" >&2
    fi
    exit 1
}

chmod 755 "$work"
home=$work/home
mkdir -p "$home"
cp "${XAUTHORITY:?no X authority file}" "$home/.Xauthority"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
    chown -R 65534:65534 "$home"
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
fi
# The user may not write the program's folder: that is what this is about.
lib=$root/usr/lib/quirebind
if "${as_user[@]}" test -w "$lib"; then
    fail "$lib may be written by the user the composer runs as"
fi
sample=$root/usr/share/quirebind/tour.ebo
[ -f "$sample" ] || fail "no sample book at $sample"

env -i PATH=/usr/bin:/bin HOME="$home" DISPLAY="$DISPLAY" XAUTHORITY="$home/.Xauthority" \
    "${as_user[@]}" "$root/usr/bin/quirebind" >"$work/out.log" 2>&1 &
pid=$!

window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Tovas Quirebind 4$' |
    head -n 1) || fail "the composer's window did not appear"

# Ctrl+S without a script asks for a name; the dialog starts in the user's
# scripts folder, so a bare name lands there.
saved=$home/.local/share/quirebind/scripts/mine.ebo
for attempt in 1 2 3; do
    xdotool windowfocus --sync "$window" 2>/dev/null || true
    xdotool key --clearmodifiers ctrl+s
    dialog=$(timeout 5 xdotool search --sync --onlyvisible --name '^Save' | head -n 1) || true
    if [ -n "$dialog" ]; then
        break
    fi
    echo "composer_as_user: attempt $attempt did not open the save dialog, trying again" >&2
done
[ -n "$dialog" ] || fail "Ctrl+S opened no save dialog"
xdotool windowfocus --sync "$dialog" 2>/dev/null || true
sleep 0.3
xdotool type --delay 30 mine
xdotool key Return
for _ in $(seq 1 50); do
    [ -f "$saved" ] && break
    sleep 0.1
done
if xdotool search --onlyvisible --name '^Quirebind4$' >/dev/null; then
    fail "the save showed an error box"
fi
[ -f "$saved" ] || fail "Ctrl+S saved no script at $saved"
cmp -s "$saved" "$sample" || fail "the saved script is not the sample's title list"
[ "$(stat -c %u "$saved")" = "$(stat -c %u "$home")" ] || fail "the script belongs to another user"

ini=$(tr -d '\r' <"$home/.config/quirebind/quirebind.ini" 2>/dev/null) ||
    fail "no settings file in the user's configuration folder"
if ! grep -qxF '[Sample]' <<<"$ini" || ! grep -qxF 'Offered=1' <<<"$ini"; then
    fail "the settings file does not remember the sample's offer:"$'\n'"$ini"
fi
echo "composer_as_user: ok"
