#!/usr/bin/env bash
# Installs the build into a scratch prefix and makes an ebook with the
# installed command line tool, started through its link in PREFIX/bin: the
# template and the marker pages are found beside the program in
# PREFIX/lib/quirebind, and the ebook's own check passes. The sample book
# lies in PREFIX/share/quirebind, its script names the installed files, and
# it makes an ebook of every page with nothing missing. The ARM64 template,
# when built, is installed too and makes ARM64 ebooks.
#
#   install_test.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "install_test: FAILED: $*" >&2
    exit 1
}

cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" ||
    fail "cmake --install failed: $(cat "$work/install.log")"
lib=$work/prefix/lib/quirebind
for file in quirebind quirebind-cli Folivue4.bin bookbegin.htm bookend.htm Quirebind.hlp scripts; do
    [ -e "$lib/$file" ] || fail "$lib/$file was not installed"
done
share=$work/prefix/share
for file in applications/io.github.quirebind.Quirebind.desktop \
    metainfo/io.github.quirebind.Quirebind.metainfo.xml mime/packages/quirebind.xml \
    icons/hicolor/scalable/apps/io.github.quirebind.Quirebind.svg \
    icons/hicolor/48x48/apps/io.github.quirebind.Quirebind.png \
    icons/hicolor/256x256/apps/io.github.quirebind.Quirebind.png \
    man/man1/quirebind.1.gz man/man1/quirebind-cli.1.gz doc/quirebind/copyright; do
    [ -e "$share/$file" ] || fail "$share/$file was not installed"
done
for program in quirebind quirebind-cli; do
    [ "$(readlink "$work/prefix/bin/$program")" = "../lib/quirebind/$program" ] ||
        fail "$work/prefix/bin/$program is no link to the installed program"
done

mkdir -p "$work/book"
printf '<html><head><title>Installed</title></head><body>one</body></html>' >"$work/book/one.htm"
printf 'two\n' >"$work/book/two.txt"
printf '%s\r\n' "$lib/bookbegin.htm" "$work/book/one.htm" "$work/book/two.txt" \
    "$lib/bookend.htm" >"$work/book.ebo"
"$work/prefix/bin/quirebind-cli" create --force "$work/book.ebo" "$work/book.exe" ||
    fail "the installed quirebind-cli could not create the ebook"
check=$("$work/book.exe" --check) || fail "the ebook's check failed: $check"
grep -qx 'Title: Installed' <<<"$check" || fail "unexpected title: $check"
grep -qx 'Pages: 4' <<<"$check" || fail "unexpected pages: $check"
# The ARM64 template, when the build made one, lies beside the first and
# makes an ebook of the same pages for ARM64.
if [ -f "$build/bin/Folivue4-arm64.bin" ]; then
    "$work/prefix/bin/quirebind-cli" create --force --platform linux-arm64 "$work/book.ebo" \
        "$work/arm64.exe" >"$work/arm64.log" 2>&1 ||
        fail "the installed quirebind-cli made no ARM64 ebook: $(cat "$work/arm64.log")"
    verify=$("$work/prefix/bin/quirebind-cli" verify "$work/arm64.exe")
    grep -qx 'Platform: Linux ARM64' <<<"$verify" || fail "the ARM64 ebook's platform: $verify"
    grep -qx 'Pages: 4 shown by the viewer' <<<"$verify" || fail "the ARM64 ebook's pages: $verify"
fi
# Nothing in the ebook tells where the book or the program lay.
if strings "$work/book.exe" | grep -F -e "$work" -e "$lib"; then
    fail "the ebook names a folder of the disk it was made on"
fi

sample=$share/quirebind/tour.ebo
[ -f "$sample" ] || fail "the sample book's script was not installed"
mapfile -t titles < <(tr -d '\r' <"$sample")
[ "${#titles[@]}" -gt 2 ] || fail "the sample script lists ${#titles[@]} titles"
for title in "${titles[@]}"; do
    case $title in
    "$lib"/* | "$share"/quirebind/*) [ -f "$title" ] || fail "the sample's $title is missing" ;;
    *) fail "the sample names $title outside the installation" ;;
    esac
done
# --strict: a title not found or not shown fails the run.
"$work/prefix/bin/quirebind-cli" create --force --strict "$sample" "$work/tour.exe" \
    >"$work/create.log" 2>&1 || fail "the sample book could not be made: $(cat "$work/create.log")"
check=$("$work/tour.exe" --check) || fail "the sample ebook's check failed: $check"
grep -qx "Pages: ${#titles[@]}" <<<"$check" || fail "the sample ebook's pages: $check"
echo "install_test: ok"
