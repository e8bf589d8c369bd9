#!/bin/sh
# Builds the .deb from the build folder and checks what a user would install:
# the file name, Depends found by dpkg-shlibdeps, the files in their standard
# places, the viewer module where the program finds it, and no lintian errors
# (warnings are listed, not fatal).
# Usage: check_deb.sh <build dir>
set -eu
bin=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack --config "$bin/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log"
  exit 1
}
arch=$(dpkg --print-architecture)
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$bin/CPackConfig.cmake")
deb="$work/pegelwart_${version}_${arch}.deb"
[ -f "$deb" ] || { echo "no $deb; cpack made: $(ls "$work")"; exit 1; }

fail=0
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# Found by dpkg-shlibdeps from the linked libraries, with versions.
for lib in libc6 libqt6core6 libqt6widgets6 libqt6sql6 libstdc++6 libqt6sql6-sqlite libpq5; do
  echo "$depends" | tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep -qxF "$lib" || { echo "Depends lacks $lib"; fail=1; }
done
echo "$depends" | grep -q "libqt6core6 (>= " || { echo "Depends carries no shlibs versions"; fail=1; }
echo "Installed-Size: $(dpkg-deb -f "$deb" Installed-Size) KiB"

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./usr/bin/pegelwart \
         ./usr/share/applications/pegelwart.desktop \
         ./usr/share/icons/hicolor/scalable/apps/pegelwart.svg \
         ./usr/share/icons/hicolor/16x16/apps/pegelwart.png \
         ./usr/share/icons/hicolor/256x256/apps/pegelwart.png \
         ./usr/share/metainfo/de.larimoor.pegelwart.metainfo.xml \
         ./usr/share/man/man1/pegelwart.1.gz \
         ./usr/share/bash-completion/completions/pegelwart \
         ./usr/share/doc/pegelwart/copyright \
         ./usr/share/doc/pegelwart/changelog.gz; do
  echo "$contents" | grep -qx "$f" || { echo "package lacks $f"; fail=1; }
done

# The connection viewer's module: in the folder the program looks in (the one
# path "../…/pegelwart" in the program, relative to its own folder), and every
# symbol it needs bound at once against the program and the libraries; the
# program itself does not need Qt Charts.
root="$work/root"
dpkg-deb -x "$deb" "$root"
exe="$root/usr/bin/pegelwart"
rel=$(strings -a "$exe" | grep -E '^(\.\./)+[^ ]*/pegelwart$' | head -n 1)
module="$root/usr/bin/$rel/pegelwart-viewer.so"
if [ -z "$rel" ] || [ ! -f "$module" ]; then
  echo "package lacks the viewer module where the program looks for it (${rel:-no folder in the program})"
  fail=1
else
  echo "viewer module: $(realpath --relative-to="$root" "$module")"
  if ! out=$(LD_BIND_NOW=1 LD_PRELOAD="$module" "$exe" --version 2>&1) || ! echo "$out" | grep -qF "$version"; then
    echo "the program with its viewer module does not run: $out"
    fail=1
  fi
fi
if readelf -d "$exe" | grep NEEDED | grep -E 'libQt6(Charts|OpenGL)'; then
  echo "the program itself needs the chart libraries"
  fail=1
fi

# Errors fail the check; warnings and notes are only listed.
if ! lintian --fail-on error --display-level ">=info" "$deb" >"$work/lintian.log" 2>&1; then
  echo "lintian reports errors"
  fail=1
fi
grep -v "running with root privileges" "$work/lintian.log" || true
exit $fail
