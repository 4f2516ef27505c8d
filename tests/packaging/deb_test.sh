#!/usr/bin/env bash
# Packs the build with CPack, unpacks the .deb into a scratch root with dpkg-deb, checks the
# tree and its lumra-convert, and holds the package to lintian: no errors.
# Usage: deb_test.sh BUILD_DIR TEST_DATA_DIR WITH_VIEWER(ON|OFF)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$1" && cpack -G DEB -B "$work/package" >/dev/null)
deb=("$work"/package/*.deb)
[ ${#deb[@]} = 1 ] && [ -f "${deb[0]}" ] || { echo "FAIL: cpack made no single .deb" >&2; exit 1; }
dpkg-deb -x "${deb[0]}" "$work/root"
"$here/check_installed_tree.sh" "$work/root/usr" "$2" "$3"
depends=$(dpkg-deb -f "${deb[0]}" Depends)
[[ "$depends" == *libc6* ]] || { echo "FAIL: Depends lacks the shared libraries: '$depends'" >&2; exit 1; }
lintian --fail-on error --no-tag-display-limit "${deb[0]}"
