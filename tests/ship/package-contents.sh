#!/usr/bin/env bash
# Makes the Debian package of the build BUILD_DIR with CPack and checks it: its
# control fields (the libraries dpkg-shlibdeps found, the pieces loaded by name),
# its files and nothing else, the desktop entry, Debian's package checker (lintian,
# no errors), and the packaged binary answering.
#   tests/ship/package-contents.sh BUILD_DIR
set -euo pipefail
build="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "package-contents: $*" >&2; exit 1; }

# Every program used below, with its package, before anything else: a missing
# one fails here, by name, and not halfway through.
missing=""
for tool in cpack:cmake dpkg-deb:dpkg dpkg-shlibdeps:dpkg-dev file:file \
  desktop-file-validate:desktop-file-utils lintian:lintian gzip:gzip; do
  package="${tool#*:}"
  command -v "${tool%%:*}" >/dev/null || [[ " $missing " == *" $package "* ]] || missing="$missing $package"
done
[ -z "$missing" ] || fail "install${missing} (scripts/setup --test)"

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb="$(ls "$work"/out/quillfen_*.deb)"
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
arch="$(dpkg --print-architecture)"
[ "$(basename "$deb")" = "quillfen_${version}_${arch}.deb" ] || fail "named $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = quillfen ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"
depends="$(field Depends)"
# Packages in a comma-separated list, each maybe with a version.
has() { tr ',' '\n' <<<"$1" | sed 's/^ *//; s/ .*//' | grep -qx "$2"; }
# What the binary links (found by dpkg-shlibdeps), and what it opens by name.
for package in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6network6 libqt6dbus6 libqt6qml6 libqt6quick6 \
  libqt6widgets6 libqt6keychain1 libicu72 libcanberra0 \
  qml6-module-qtqml qml6-module-qtqml-workerscript qml6-module-qtquick qml6-module-qtquick-controls \
  qml6-module-qtquick-layouts qml6-module-qtquick-templates qml6-module-qtquick-window \
  fonts-material-design-icons-iconfont libsecret-1-0; do
  has "$depends" "$package" || fail "Depends lacks $package: $depends"
done
has "$(field Recommends)" gnome-keyring || fail "Recommends lacks gnome-keyring: $(field Recommends)"

expected="./usr/bin/quillfen
./usr/share/applications/quillfen.desktop
./usr/share/doc/quillfen/README.md
./usr/share/doc/quillfen/changelog.gz
./usr/share/doc/quillfen/copyright
./usr/share/icons/hicolor/scalable/apps/quillfen.svg
./usr/share/icons/hicolor/symbolic/apps/quillfen-symbolic.svg"
files="$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort)"
[ "$files" = "$expected" ] || fail "files differ from the expected ones:
$files"

dpkg-deb -x "$deb" "$work/root"
desktop="$work/root/usr/share/applications/quillfen.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate refused the entry"
for line in 'Exec=quillfen' 'Icon=quillfen' 'Categories=Office;Finance;' 'StartupNotify=false'; do
  grep -qx "$line" "$desktop" || fail "the desktop entry lacks $line"
done
for icon in scalable/apps/quillfen.svg symbolic/apps/quillfen-symbolic.svg; do
  grep -q '<svg ' "$work/root/usr/share/icons/hicolor/$icon" || fail "$icon is no SVG"
done
doc="$work/root/usr/share/doc/quillfen"
grep -q '^Copyright: .*Harrowvinell Tech Private Limited' "$doc/copyright" || fail "the copyright file names no maker"
gzip -dc "$doc/changelog.gz" | sed -n 1p | grep -q "^quillfen ($version) " ||
  fail "the changelog does not start with $version"

# Errors fail the test; warnings and notes are printed for the log.
if ! lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1; then
  cat "$work/lintian.log" >&2
  fail "lintian reports errors"
fi
cat "$work/lintian.log"

answer="$(env -u DISPLAY -u WAYLAND_DISPLAY "$work/root/usr/bin/quillfen" --version)"
[ "$answer" = "quillfen $version" ] || fail "--version answered: $answer"
echo "package-contents: $(basename "$deb") is sound"
