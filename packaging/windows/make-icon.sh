#!/usr/bin/env bash
# Remakes parcelwise.ico, the Windows programs' and installer's icon, from
# the one drawing (packaging/parcelwise.svg): the sizes Explorer, the Start
# menu and Apps & features ask for. The small ones as bitmaps, 256 as PNG,
# which keeps the file small. Needs rsvg-convert (librsvg2-bin) and icotool
# (icoutils); run by hand when the drawing changes, the .ico is committed.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
for s in 16 24 32 48 64 256; do
  rsvg-convert -w "$s" -h "$s" "$here/../parcelwise.svg" -o "$tmp/$s.png"
done
icotool -c -o "$here/parcelwise.ico" "$tmp"/16.png "$tmp"/24.png "$tmp"/32.png "$tmp"/48.png "$tmp"/64.png \
  -r "$tmp"/256.png
