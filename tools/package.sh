#!/usr/bin/env bash
# Installs what is missing, makes a release build in build-pkg/ and the Debian package from it,
# and checks the package with lintian.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/deps.sh
cmake -S . -B build-pkg -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMO_TESTS=OFF
cmake --build build-pkg
(cd build-pkg && cpack -G DEB)
deb=$(ls -t build-pkg/velmo_*.deb | head -n 1)

# Debian's own check of the package; run as root it warns that it should not be, which is no
# finding about the package.
echo
echo "lintian $deb:"
report=$(lintian --info "$deb" 2>&1 | grep -v 'running with root privileges' || true)
echo "${report:-  no findings}"
if grep -q '^E:' <<<"$report"; then
  echo "lintian reports errors in $deb" >&2
  exit 1
fi
echo
echo "Made $deb. Install it with:"
echo "  sudo apt install ./$deb"
