#!/usr/bin/env bash
# The sample ebook where a reader with nothing installed starts it: in a root
# that holds only the ebook, fontconfig's configuration, one font folder,
# /proc and the X server's socket (no C library, no loader, no $HOME),
# entered with chroot in a mount namespace of its own. There the ebook's
# check lists the pages that the template lists outside, and its picture of
# the first page is the one taken outside with the same fonts, which differs
# from the second page's. The root's user database names a home for the
# user, which the viewer must not take: its home is $HOME alone, as the C
# library's user look-ups cannot work in a static program everywhere.
#
#   empty_root_test.sh BUILD_DIR [PLATFORM [EMULATOR]]
#
# The sample is made with create --platform PLATFORM (default linux-x86_64);
# EMULATOR, a static program that runs that platform's machine code
# (qemu-aarch64-static), is put into the root and runs the ebook there.
# Pictures and pages outside come from the build's own x86-64 template
# reading the same ebook. Run under xvfb-run (DISPLAY and XAUTHORITY set).
# With QB_EMPTY_ROOT_PICTURE=FILE the picture taken in the root is kept
# there. Exit 77: no mount namespace can be made here, or Python's PIL, the
# font folder or the emulator is missing.
set -euo pipefail
build=$(cd "$1" && pwd)
platform=${2:-linux-x86_64}
emulator=${3:-}
fonts=/usr/share/fonts/truetype/dejavu
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "empty_root_test: FAILED: $*" >&2
    exit 1
}
skip() {
    echo "empty_root_test: skipped: $*"
    exit 77
}

: "${DISPLAY:?run under xvfb-run}" "${XAUTHORITY:?run under xvfb-run}"
[ -d "$fonts" ] || skip "no font folder $fonts"
/usr/bin/python3 -c 'import PIL' 2>/dev/null || skip "Python's PIL is missing"
if [ -n "$emulator" ]; then
    [ -x "$emulator" ] || skip "no emulator $emulator"
fi
# A user namespace where this user is root, or, for root, a mount namespace.
enter=(unshare --map-root-user --mount)
if ! "${enter[@]}" true 2>/dev/null; then
    enter=(unshare --mount)
    [ "$(id -u)" -eq 0 ] && "${enter[@]}" true 2>/dev/null ||
        skip "neither a user nor a mount namespace can be made here"
fi

root=$work/root
mkdir -p "$root/etc" "$root/usr/share/fonts/truetype" "$root/proc" "$root/tmp/.X11-unix" \
    "$root/out"
cp -rL /etc/fonts "$root/etc/fonts"
mkdir -p "$root/home/reader"
printf 'passwd: files\n' >"$root/etc/nsswitch.conf"
printf 'reader:x:0:0:Reader:/home/reader:/bin/sh\n' >"$root/etc/passwd"
cp -r "$fonts" "$root/usr/share/fonts/truetype/"
cp "$XAUTHORITY" "$root/xauth"
screen=${DISPLAY#*:}
socket=/tmp/.X11-unix/X${screen%%.*}
[ -S "$socket" ] || fail "no X server socket $socket for DISPLAY=$DISPLAY"
touch "$root$socket"
# The viewer that reads the ebook outside: the build's x86-64 template as it
# is now (the build may be remade meanwhile).
cp "$build/bin/Folivue4.bin" "$work/viewer"
"$build/bin/quirebind-cli" create --force --platform "$platform" "$build/bin/scripts/tour.ebo" \
    "$root/book.exe" >"$work/create.log" 2>&1 || fail "no sample ebook: $(cat "$work/create.log")"
run=(/book.exe)
if [ -n "$emulator" ]; then
    cp "$emulator" "$root/emulator"
    run=(/emulator /book.exe)
fi

# Runs the ebook in the root with ARGS, with no environment but the display.
in_root() {
    env -i DISPLAY="$DISPLAY" XAUTHORITY=/xauth "${enter[@]}" /bin/sh -c '
        root=$1 socket=$2
        shift 2
        mount --bind /proc "$root/proc" &&
            mount --bind "$socket" "$root$socket" &&
            exec /usr/sbin/chroot "$root" "$@"' sh "$root" "$socket" "${run[@]}" "$@"
}

# The pages, as the build's template lists them outside and the ebook in
# the root.
"$work/viewer" --book "$root/book.exe" --check >"$work/outside.txt" ||
    fail "the ebook's check outside the root failed: $(cat "$work/outside.txt")"
in_root --check >"$work/inside.txt" 2>"$work/inside.log" ||
    fail "the ebook's check failed in the root: $(cat "$work/inside.txt" "$work/inside.log")"
grep -q '^Pages: [1-9]' "$work/outside.txt" || fail "no pages outside: $(cat "$work/outside.txt")"
diff "$work/outside.txt" "$work/inside.txt" >&2 ||
    fail "the ebook lists other pages in the root"

# The first page in the root, and the first and second outside with the
# same fonts only: the root's fontconfig configuration with its font folders
# replaced by the one folder and its cache folders by an empty one, and an
# empty home. fontconfig reads that configuration and writes its cache
# there before the viewer confines itself.
in_root --screenshot /out/first.png >"$work/inside.log" 2>&1 ||
    fail "no picture of the first page in the root: $(cat "$work/inside.log")"
[ -z "$(ls -A "$root/home/reader")" ] ||
    fail "the viewer took its home from the user database: $(find "$root/home/reader")"
mkdir -p "$work/fontcache"
sed -e "s|<include ignore_missing=\"yes\">conf.d</include>|<include>$root/etc/fonts/conf.d</include>|" \
    -e '/<cachedir/d' \
    -e "s|</fontconfig>|<reset-dirs/><dir>$fonts</dir><cachedir>$work/fontcache</cachedir></fontconfig>|" \
    "$root/etc/fonts/fonts.conf" >"$work/fonts.conf"
grep -q '<reset-dirs/>' "$work/fonts.conf" || fail "fontconfig's configuration has no end"
mkdir -p "$work/home"
for page in 1 2; do
    env -i DISPLAY="$DISPLAY" XAUTHORITY="$XAUTHORITY" HOME="$work/home" \
        FONTCONFIG_FILE="$work/fonts.conf" "$work/viewer" --book "$root/book.exe" \
        --page "$page" --screenshot "$work/outside$page.png" >"$work/outside.log" 2>&1 ||
        fail "no picture of page $page outside the root: $(cat "$work/outside.log")"
done
compgen -G "$work/fontcache/*cache*" >/dev/null ||
    fail "fontconfig's cache was not written: $(cat "$work/outside.log")"
/usr/bin/python3 - "$root/out/first.png" "$work/outside1.png" "$work/outside2.png" <<'EOF' ||
import sys
from PIL import Image, ImageChops
inside, first, second = (Image.open(name).convert("RGB") for name in sys.argv[1:])
if inside.size != first.size:
    sys.exit(f"the picture in the root is {inside.size}, outside {first.size}")
if ImageChops.difference(first, second).getbbox() is None:
    sys.exit("the first and second pages look the same outside")
box = ImageChops.difference(inside, first).getbbox()
if box is not None:
    sys.exit(f"the first page in the root differs from outside within {box}")
EOF
    fail "the root does not show the first page"
if [ -n "${QB_EMPTY_ROOT_PICTURE:-}" ]; then
    cp "$root/out/first.png" "$QB_EMPTY_ROOT_PICTURE"
fi
echo "empty_root_test: ok"
