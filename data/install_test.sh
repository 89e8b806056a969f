#!/usr/bin/env bash
# Installs a build into a temporary folder and checks the files; where dpkg-deb is found, also
# makes the Debian package and checks its contents and dependencies.
#   install_test.sh BUILD_DIR VERSION WINDOW(0|1)
set -euo pipefail
build=$1 version=$2 window=$3
tmp=$(mktemp -d "${TMPDIR:-/tmp}/velmo-install-test-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

expected=(usr/bin/velmo-cli usr/share/man/man1/velmo-cli.1.gz)
if [ "$window" = 1 ]; then
  expected+=(usr/bin/velmo usr/share/applications/velmo.desktop
             usr/share/icons/hicolor/256x256/apps/velmo.png
             usr/share/icons/hicolor/scalable/apps/velmo.svg)
fi
expected_list=$(printf '%s\n' "${expected[@]}" | sort)

# Installed files: exactly these, no test programs or libraries among them.
DESTDIR="$tmp/root" cmake --install "$build" --prefix /usr >/dev/null
installed=$(cd "$tmp/root" && find . -type f -printf '%P\n' | sort)
[ "$installed" = "$expected_list" ] || fail "installed files differ:"$'\n'"$(diff <(echo "$expected_list") <(echo "$installed"))"

[ "$("$tmp/root/usr/bin/velmo-cli" --version)" = "velmo-cli $version" ] || fail "installed velmo-cli --version"
gzip -t "$tmp/root/usr/share/man/man1/velmo-cli.1.gz" || fail "man page is not gzip"
zcat "$tmp/root/usr/share/man/man1/velmo-cli.1.gz" | grep -q "^\.TH VELMO-CLI 1 .*Velmo $version" ||
  fail "man page header"
if command -v man >/dev/null; then
  # groff's warnings about the page's own markup, if any, show here.
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$tmp/root/usr/share/man/man1/velmo-cli.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man page warnings: $warnings"
fi

if [ "$window" = 1 ]; then
  desktop="$tmp/root/usr/share/applications/velmo.desktop"
  for line in 'Type=Application' 'Name=Velmo' 'Exec=velmo' 'Icon=velmo' 'Categories=Utility;'; do
    grep -qxF "$line" "$desktop" || fail "velmo.desktop lacks $line"
  done
  grep -qP '^Comment=.*[^\x00-\x7f]' "$desktop" || fail "velmo.desktop has no Russian comment"
  if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$desktop" || fail "desktop-file-validate"
  else
    echo "note: desktop-file-validate not found, velmo.desktop checked by its lines only"
  fi
  png="$tmp/root/usr/share/icons/hicolor/256x256/apps/velmo.png"
  # PNG signature, then the IHDR width and height as big-endian 32-bit numbers.
  [ "$(od -An -tx1 -N8 "$png" | tr -d ' ')" = 89504e470d0a1a0a ] || fail "velmo.png is no PNG"
  [ "$(od -An -tx1 -j16 -N8 "$png" | tr -d ' ')" = 0000010000000100 ] || fail "velmo.png is not 256 x 256"
  grep -q '<svg' "$tmp/root/usr/share/icons/hicolor/scalable/apps/velmo.svg" || fail "velmo.svg"
fi

for tool in dpkg-deb dpkg-shlibdeps file; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: no $tool here, so no Debian package is made (apt-get install dpkg-dev file)"
    exit 77
  fi
done
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/pkg" >"$tmp/cpack.log" 2>&1 ||
  { cat "$tmp/cpack.log" >&2; fail "cpack -G DEB"; }
deb="$tmp/pkg/velmo_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no $(basename "$deb"); made: $(ls "$tmp/pkg")"

contents=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./||' | sort)
[ "$contents" = "$expected_list" ] || fail "package contents differ:"$'\n'"$(diff <(echo "$expected_list") <(echo "$contents"))"
[ "$(dpkg-deb -f "$deb" Package)" = velmo ] || fail "Package field"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version field"
depends=$(dpkg-deb -f "$deb" Depends)
needed=(libc6 libstdc++6 libxxhash0)
[ "$window" = 1 ] && needed+=(libqt6core6 libqt6gui6 libqt6widgets6 qt6-qpa-plugins)
for package in "${needed[@]}"; do
  [[ ", $depends," == *", $package "* || ", $depends," == *", $package,"* ]] ||
    fail "Depends lacks $package: $depends"
done
if [ "$window" = 1 ]; then
  [ "$(dpkg-deb -f "$deb" Recommends)" = qt6-translations-l10n ] || fail "Recommends field"
fi
echo "ok: $(basename "$deb"); Depends: $depends"
