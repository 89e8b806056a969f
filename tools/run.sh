#!/usr/bin/env bash
# Installs what is missing, builds the program and opens its window.
set -euo pipefail
cd "$(dirname "$0")/.."

# Said first: without a display the build would be time spent for nothing.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  if command -v xvfb-run >/dev/null; then
    how="xvfb-run -a bash tools/run.sh"
  else
    how="bash tools/deps.sh && xvfb-run -a bash tools/run.sh"
  fi
  echo "No display here (neither DISPLAY nor WAYLAND_DISPLAY is set). Run it under a virtual one:" >&2
  echo "  $how" >&2
  echo "Without a display, velmo-cli does the same work: see \"Command line\" in README.md." >&2
  exit 1
fi
bash tools/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMO_TESTS=OFF
cmake --build build
exec ./build/window/velmo
