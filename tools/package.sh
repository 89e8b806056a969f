#!/usr/bin/env bash
# Installs what is missing, makes a release build in build-pkg/ and the Debian package from it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/deps.sh
cmake -S . -B build-pkg -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMO_TESTS=OFF
cmake --build build-pkg
(cd build-pkg && cpack -G DEB)
deb=$(ls -t build-pkg/velmo_*.deb | head -n 1)
echo
echo "Made $deb. Install it with:"
echo "  sudo apt install ./$deb"
