#!/usr/bin/env bash
# Builds the Debian package with CPack, checks it with lintian (no error),
# and installs and removes it with dpkg in a scratch root: the programs
# come and go, the installed command line tool runs, the sample book is
# there, and the installed composer, run as an ordinary user under Xvfb,
# saves a script with Ctrl+S (composer_as_user.sh). Exit 77 when all but
# the composer's run passed and xvfb-run or xdotool is missing.
#
#   package_test.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
work=$(mktemp -d)
# The composer's user must reach the installed files.
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT
fail() {
    echo "package_test: FAILED: $*" >&2
    exit 1
}

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) ||
    fail "cpack failed: $(tail -20 "$work/cpack.log")"
deb=$(ls "$work"/out/quirebind_*.deb)
dpkg-deb -f "$deb" Depends | grep -q libc6 || fail "no dependencies found by dpkg-shlibdeps"
# The project's own description, and no home page that does not exist.
dpkg-deb -f "$deb" Description | grep -q 'writes the book as an EPUB 3' ||
    fail "the package's description: $(dpkg-deb -f "$deb" Description)"
[ -z "$(dpkg-deb -f "$deb" Homepage)" ] || fail "the package names a home page"

if command -v lintian >/dev/null; then
    lintian --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || true
    if grep -q '^E:' "$work/lintian.log"; then
        fail "lintian reports errors: $(grep '^E:' "$work/lintian.log")"
    fi
fi

root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
dpkg --root="$root" --force-depends --force-not-root -i "$deb" >"$work/dpkg.log" 2>&1 ||
    fail "dpkg -i failed: $(cat "$work/dpkg.log")"
[ -L "$root/usr/bin/quirebind-cli" ] || fail "no quirebind-cli link in /usr/bin"
"$root/usr/lib/quirebind/quirebind-cli" --help >/dev/null || fail "the installed tool does not run"
sample=$root/usr/share/quirebind/tour.ebo
[ -f "$sample" ] || fail "the package has no sample book"
while IFS= read -r title; do
    title=${title%$'\r'}
    [[ $title == /usr/* ]] || fail "the sample names $title outside /usr"
    [ -f "$root$title" ] || fail "the sample's $title is not in the package"
done <"$sample"
composer=ran
if command -v xvfb-run >/dev/null && command -v xdotool >/dev/null; then
    xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" "$here/composer_as_user.sh" "$root" ||
        fail "the installed composer did not save a script for an ordinary user"
else
    composer=
    echo "package_test: xvfb-run or xdotool is missing, the composer was not run"
fi
dpkg --root="$root" --force-depends --force-not-root -r quirebind >"$work/dpkg.log" 2>&1 ||
    fail "dpkg -r failed: $(cat "$work/dpkg.log")"
left=
if [ -d "$root/usr" ]; then
    left=$(find "$root/usr" -type f -o -type l | head)
fi
[ -z "$left" ] || fail "files left after removal: $left"
[ -n "$composer" ] || exit 77
echo "package_test: ok"
