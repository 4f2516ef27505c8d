#!/usr/bin/env bash
# Checks an installed tree (a scratch prefix or an unpacked package): the files are where the
# programs and the desktop look for them, and the installed lumra-convert converts a picture
# the same as netpbm reads it.
# Usage: check_installed_tree.sh PREFIX TEST_DATA_DIR WITH_VIEWER(ON|OFF)
set -euo pipefail
prefix=$1 data=$2 viewer=$3

fail() { echo "FAIL: $*" >&2; exit 1; }

expected=(bin/lumra-convert bin/lumra-thumbnailer lib/lumra/de/langres.dll share/man/man1/lumra-convert.1.gz
          share/man/man1/lumra-thumbnailer.1.gz share/mime/packages/lumra.xml share/thumbnailers/lumra.thumbnailer)
if [ "$viewer" = ON ]; then
  expected+=(bin/lumra share/lumra/lumra.html share/icons/hicolor/scalable/apps/lumra.svg
             share/man/man1/lumra.1.gz share/metainfo/example.korvaline.lumra.metainfo.xml
             share/applications/lumra.desktop)
  for size in 16 22 24 32 48 64 128 256; do
    icon=share/icons/hicolor/${size}x$size/apps/lumra.png
    expected+=("$icon")
    [ "$(identify -format %wx%h "$prefix/$icon" 2>/dev/null)" = "${size}x$size" ] || fail "$icon is not $size px"
  done
fi
for file in "${expected[@]}"; do
  [ -f "$prefix/$file" ] || fail "$file is not installed"
done
if [ "$viewer" = ON ]; then
  desktop-file-validate "$prefix/share/applications/lumra.desktop" || fail "lumra.desktop is not valid"
  grep -q '^MimeType=.*image/x-tga;' "$prefix/share/applications/lumra.desktop" || fail "lumra.desktop lacks the types"
fi
for program in "$prefix"/bin/*; do
  [ -x "$program" ] || fail "${program#"$prefix"/} is not executable"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
input="$data/tools/rgb24_rle.tga"
"$prefix/bin/lumra-convert" "$input" "$work/out.bmp" || fail "the installed lumra-convert failed"
[ "$(head -c 2 "$work/out.bmp")" = BM ] || fail "the output is not a BMP file"
tgatoppm "$input" > "$work/expected.ppm" 2>/dev/null
bmptopnm "$work/out.bmp" > "$work/converted.ppm" 2>/dev/null
cmp -s "$work/expected.ppm" "$work/converted.ppm" || fail "the converted pixels differ from the input's"
"$prefix/bin/lumra-thumbnailer" -s 16 "$input" "$work/thumbnail.png" || fail "the installed lumra-thumbnailer failed"
[ "$(identify -format %wx%h "$work/thumbnail.png")" = 16x9 ] || fail "the thumbnail of the 37 x 21 picture is not 16 x 9"
echo "installed tree OK: ${#expected[@]} files, lumra-convert converts, lumra-thumbnailer shrinks"
