#!/usr/bin/env bash
# Builds the Debian package with CPack, checks it with lintian (no error),
# and installs and removes it with dpkg in a scratch root: the programs
# come and go, and the installed command line tool runs.
#
#   package_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "package_test: FAILED: $*" >&2
    exit 1
}

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) ||
    fail "cpack failed: $(tail -20 "$work/cpack.log")"
deb=$(ls "$work"/out/quirebind_*.deb)
dpkg-deb -f "$deb" Depends | grep -q libc6 || fail "no dependencies found by dpkg-shlibdeps"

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
dpkg --root="$root" --force-depends --force-not-root -r quirebind >"$work/dpkg.log" 2>&1 ||
    fail "dpkg -r failed: $(cat "$work/dpkg.log")"
left=
if [ -d "$root/usr" ]; then
    left=$(find "$root/usr" -type f -o -type l | head)
fi
[ -z "$left" ] || fail "files left after removal: $left"
echo "package_test: ok"
