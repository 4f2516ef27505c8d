#!/bin/sh
# The viewer's open-to-first-paint against the bare decode, on 4000 x 3000 JPEG, PNG and TIFF
# files made with ImageMagick: a smooth four-colour field with a little noise, photo-like.
#
#   bench/open_to_paint.sh BUILD_DIR [open_to_paint flags]
set -eu
build=${1:?usage: open_to_paint.sh BUILD_DIR [--runs N] [--fit]}
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
convert -size 4000x3000 xc: -sparse-color Bilinear '0,0 red 3999,0 yellow 0,2999 blue 3999,2999 green' \
  -attenuate 0.15 +noise Gaussian "$work/photo.ppm"
convert "$work/photo.ppm" -quality 90 "$work/photo_4000x3000.jpg"
convert "$work/photo.ppm" "$work/photo_4000x3000.png"
convert "$work/photo.ppm" -compress lzw "$work/photo_lzw_4000x3000.tif"
"$build/bench/open_to_paint" "$@" "$work/photo_4000x3000.jpg" "$work/photo_4000x3000.png" \
  "$work/photo_lzw_4000x3000.tif"
