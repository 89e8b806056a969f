#!/usr/bin/env bash
# A change's speed against the build before it: split, join and verify of 256 MiB by two
# velmo-cli binaries, ABBA with /work/shared/tools/abba.py (or ABBA=path), A/A included, on
# each folder given (one per file system).
#   bash bench/before_after.sh NEW_CLI OLD_CLI [FOLDER...]     N=41 pairs by default
#   e.g. bash bench/before_after.sh build-rel/cli/velmo-cli /tmp/old/velmo-cli /var/tmp/ba /dev/shm/ba
set -euo pipefail
NEW=$(realpath "$1")
OLD=$(realpath "$2")
shift 2
N=${N:-41}
ABBA=${ABBA:-/work/shared/tools/abba.py}
[ $# -gt 0 ] || set -- /var/tmp/velmo-ba /dev/shm/velmo-ba
for fs in "$@"; do
  rm -rf "$fs"
  mkdir -p "$fs"
  cd "$fs"
  head -c 268435456 /dev/urandom >src.bin
  "$NEW" split -q -b 1340000 -o set src.bin
  echo "== $fs"
  echo -n "A/A split new/new: "
  python3 "$ABBA" -n "$N" "$NEW split -q -y -b 1340000 -o a src.bin && rm -rf a" \
    "$NEW split -q -y -b 1340000 -o b src.bin && rm -rf b"
  echo -n "split new/old:     "
  python3 "$ABBA" -n "$N" "$NEW split -q -y -b 1340000 -o a src.bin && rm -rf a" \
    "$OLD split -q -y -b 1340000 -o b src.bin && rm -rf b"
  echo -n "join new/old:      "
  python3 "$ABBA" -n "$N" "mkdir -p ja && $NEW join -q -o ja set && rm -rf ja" \
    "mkdir -p jb && $OLD join -q -o jb set && rm -rf jb"
  echo -n "verify new/old:    "
  python3 "$ABBA" -n "$N" "$NEW verify -q set" "$OLD verify -q set"
  cd /
  rm -rf "$fs"
done
