#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
export QT_QPA_PLATFORM=offscreen
for extra in "$root"/scripts/test.d/*.sh; do
  [ -e "$extra" ] && bash "$extra"
done
cd "$root/build"
ctest --output-on-failure -j "$(nproc)"
