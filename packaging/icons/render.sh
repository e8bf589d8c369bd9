#!/bin/sh
# Renders the hicolor PNGs from pegelwart.svg. Run by hand after changing the
# SVG (needs rsvg-convert from librsvg2-bin); the PNGs are committed, so a
# build never needs it.
set -eu
cd "$(dirname "$0")"
for size in 16 22 24 32 48 64 128 256; do
  rsvg-convert --width "$size" --height "$size" --output "pegelwart-$size.png" pegelwart.svg
done
