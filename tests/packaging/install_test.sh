#!/usr/bin/env bash
# Installs the build into a scratch prefix with `cmake --install` and checks the tree.
# Usage: install_test.sh BUILD_DIR TEST_DATA_DIR WITH_VIEWER(ON|OFF)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
cmake --install "$1" --prefix "$root/usr" >/dev/null
"$here/check_installed_tree.sh" "$root/usr" "$2" "$3"
