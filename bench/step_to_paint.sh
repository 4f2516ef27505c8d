#!/bin/sh
# Stepping through a folder of 4000 x 3000 photos, JPEG and PNG in turn, made with ImageMagick
# (a smooth four-colour field with a little noise, photo-like): the key press to the new
# picture on screen, decoded ahead and not. The window's settings go to a temporary folder.
#
#   bench/step_to_paint.sh BUILD_DIR [step_to_paint flags]
set -eu
build=${1:?usage: step_to_paint.sh BUILD_DIR [--runs N] [--fit]}
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/photos"
for i in 1 2 3 4; do
  convert -size 4000x3000 xc: -sparse-color Bilinear "0,0 red 3999,0 yellow 0,2999 blue 3999,2999 green" \
    -attenuate 0.15 -seed "$i" +noise Gaussian -rotate "$((i * 90))" "$work/photo.ppm"
  convert "$work/photo.ppm" -quality 90 "$work/photos/photo_${i}a.jpg"
  convert "$work/photo.ppm" "$work/photos/photo_${i}b.png"
done
rm "$work/photo.ppm"
LUMRA_REGISTRY_DIR="$work/registry" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
  "$build/bench/step_to_paint" "$@" "$work/photos"
