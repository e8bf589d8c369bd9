#!/bin/sh
# The launcher, the AppStream metainfo and the man page as they will be
# installed pass the validators a software centre and Debian apply.
# Usage: check_desktop_files.sh <source dir> <build dir>
set -eu
src=$1
bin=$2
fail=0

desktop-file-validate "$src/packaging/pegelwart.desktop" || fail=1
# --no-net: CI has no network; the checks that need it only look at URLs.
appstreamcli validate --no-net --pedantic "$bin"/packaging/*.metainfo.xml || fail=1

# man reports mistakes in the page's markup on stderr.
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$bin/packaging/pegelwart.1" 2>&1 >/dev/null) || fail=1
if [ -n "$warnings" ]; then
  echo "man page: $warnings"
  fail=1
fi

# Every hicolor size the launcher and the tray may ask for, each the size it claims.
for size in 16 22 24 32 48 64 128 256; do
  png="$src/packaging/icons/pegelwart-$size.png"
  if ! file "$png" | grep -q "PNG image data, $size x $size,"; then
    echo "icon $png is not a ${size}x${size} PNG"
    fail=1
  fi
done
exit $fail
