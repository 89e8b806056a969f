#!/usr/bin/env bash
# Installs what is missing, builds everything with the sanitizers (g++) and runs every test;
# then builds the core with the other compiler (clang, no sanitizers) into build-clang/ and runs
# its tests: par2_test, pieces_test, cli_test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/deps.sh
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMO_SANITIZE=ON
cmake --build build-test
QT_QPA_PLATFORM=offscreen ctest --test-dir build-test --output-on-failure -j "$(nproc)"

# One compiler can hide what the other shows (clang 14 once built the GFNI kernel wrong).
cmake -S . -B build-clang -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELMO_WINDOW=OFF
cmake --build build-clang --target par2_test pieces_test cli_test
ctest --test-dir build-clang --output-on-failure -j "$(nproc)" -E '^Install\.|_NOT_BUILT$'
