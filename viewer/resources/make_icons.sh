#!/usr/bin/env bash
# Draws the viewer's icons with ImageMagick. The PNGs are kept in the repository; run this
# only to change them: viewer/resources/make_icons.sh
set -euo pipefail
cd "$(dirname "$0")"
im() { convert -size "$1" xc:none "${@:3}" "$2"; }

# Window icons, 32 x 32: a framed landscape; crossed out after a failed open; asleep when idle.
frame=(-fill '#1d3557' -draw 'roundrectangle 1,3 30,28 4,4' -fill '#a8dadc' -draw 'rectangle 4,6 27,25')
land=(-fill '#2a9d8f' -draw 'polygon 4,25 12,14 18,21 22,17 27,23 27,25' -fill '#ffb703' -draw 'circle 21,10 21,7')
im 32x32 main.png "${frame[@]}" "${land[@]}"
im 32x32 xbadicon.png "${frame[@]}" "${land[@]}" -stroke '#d62828' -strokewidth 4 -draw 'line 6,6 26,26' -draw 'line 26,6 6,26'
im 32x32 xidle.png "${frame[@]}" -fill '#457b9d' -draw 'rectangle 4,6 27,25' -fill '#f1faee' \
  -draw 'circle 12,14 12,9' -fill '#457b9d' -draw 'circle 15,12 15,8' -fill '#f1faee' \
  -draw 'polyline 18,19 23,19 18,24 23,24' -draw 'polyline 22,9 25,9 22,12 25,12'

# Tool buttons, 21 x 21, each in three states: normal, highlighted (_hot) and greyed (_grey).
tool() {
  local name=$1; shift
  im 21x21 "tools/$name.png" "$@"
  convert "tools/$name.png" -modulate 125,140 "tools/${name}_hot.png"
  convert "tools/$name.png" -colorspace Gray -channel RGB -evaluate multiply 0.45 -evaluate add 40% "tools/${name}_grey.png"
}
tool slide -fill '#1d3557' -draw 'roundrectangle 1,3 19,17 2,2' -fill '#ffb703' -draw 'polygon 7,6 15,10 7,14'
tool wallpaper -fill '#1d3557' -draw 'rectangle 1,2 19,15' -fill '#a8dadc' -draw 'rectangle 3,4 17,13' \
  -fill '#2a9d8f' -draw 'polygon 3,13 8,8 12,12 17,9 17,13' -fill '#1d3557' -draw 'rectangle 8,16 12,18' -draw 'rectangle 5,18 15,19'
tool aquire -fill '#6c757d' -draw 'roundrectangle 1,8 19,17 2,2' -fill '#e9ecef' -draw 'rectangle 3,5 17,8' \
  -fill '#2a9d8f' -draw 'rectangle 3,11 17,12'
tool save -fill '#1d3557' -draw 'roundrectangle 2,2 18,18 2,2' -fill '#e9ecef' -draw 'rectangle 5,3 15,8' \
  -fill '#a8dadc' -draw 'rectangle 5,12 15,18' -fill '#1d3557' -draw 'rectangle 12,4 14,7'
tool print -fill '#e9ecef' -draw 'rectangle 5,1 15,7' -fill '#6c757d' -draw 'roundrectangle 1,7 19,15 2,2' \
  -fill '#e9ecef' -draw 'rectangle 5,12 15,19' -fill '#2a9d8f' -draw 'circle 16,10 16,9'
tool fullscreen -stroke '#1d3557' -strokewidth 2 -fill none -draw 'polyline 2,7 2,2 7,2' -draw 'polyline 13,2 18,2 18,7' \
  -draw 'polyline 18,13 18,18 13,18' -draw 'polyline 7,18 2,18 2,13' -fill '#a8dadc' -stroke none -draw 'rectangle 6,6 14,14'
tool configure -fill '#6c757d' -draw 'circle 10,10 10,2' -fill '#e9ecef' -draw 'circle 10,10 10,6' \
  -fill '#6c757d' -draw 'circle 10,10 10,8' -fill none -stroke '#6c757d' -strokewidth 3 -draw 'line 10,0 10,20' -draw 'line 0,10 20,10'
tool help -fill '#1d3557' -draw 'circle 10,10 10,1' -fill '#f1faee' -font DejaVu-Sans-Bold -pointsize 14 -gravity center -annotate +0+0 '?'
tool prevpage -fill '#e9ecef' -stroke '#1d3557' -draw 'rectangle 7,2 18,18' -stroke none -fill '#1d3557' -draw 'polygon 1,10 8,5 8,15'
tool nextpage -fill '#e9ecef' -stroke '#1d3557' -draw 'rectangle 2,2 13,18' -stroke none -fill '#1d3557' -draw 'polygon 19,10 12,5 12,15'
tool previmage -fill '#a8dadc' -stroke '#1d3557' -draw 'rectangle 9,3 19,17' -stroke none -fill '#1d3557' -draw 'polygon 1,10 8,4 8,16' -draw 'rectangle 9,9 12,11'
tool nextimage -fill '#a8dadc' -stroke '#1d3557' -draw 'rectangle 1,3 11,17' -stroke none -fill '#1d3557' -draw 'polygon 19,10 12,4 12,16' -draw 'rectangle 8,9 11,11'
