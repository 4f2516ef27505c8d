#!/usr/bin/env bash
# Renders the desktop icons of the hicolor theme from lumra.svg with ImageMagick. The PNGs are
# kept in the repository; run this only to change them: packaging/icons/make_icons.sh
# (32 x 32 is the window icon itself, viewer/resources/main.png.)
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 22 24 48 64 128 256; do
  convert -background none -density 768 lumra.svg -resize "${size}x${size}" -depth 8 -strip "lumra-$size.png"
done
