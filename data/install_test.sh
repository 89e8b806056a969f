#!/usr/bin/env bash
# Installs a build into a temporary folder and checks the files; where dpkg-deb is found, also
# makes the Debian package and checks its contents, dependencies and hardening, and where lintian
# is found, fails on any error it reports.
#   install_test.sh BUILD_DIR VERSION WINDOW(0|1) CONFIG
set -euo pipefail
build=$1 version=$2 window=$3 config=$4
tmp=$(mktemp -d "${TMPDIR:-/tmp}/velmo-install-test-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

expected=(usr/bin/velmo-cli usr/share/man/man1/velmo-cli.1.gz usr/share/doc/velmo/copyright)
if [ "$window" = 1 ]; then
  expected+=(usr/bin/velmo usr/share/man/man1/velmo.1.gz usr/share/applications/velmo.desktop
             usr/share/icons/hicolor/256x256/apps/velmo.png
             usr/share/icons/hicolor/scalable/apps/velmo.svg usr/share/mime/packages/velmo.xml
             usr/share/kio/servicemenus/velmo-split.desktop
             usr/share/kio/servicemenus/velmo-join.desktop
             usr/share/nemo/actions/velmo-split.nemo_action
             usr/share/nemo/actions/velmo-join.nemo_action)
fi
expected_list=$(printf '%s\n' "${expected[@]}" | sort)
# Only the package carries the Debian changelog and lintian's overrides.
package_list=$(printf '%s\n' "${expected[@]}" usr/share/doc/velmo/changelog.Debian.gz \
               usr/share/lintian/overrides/velmo | sort)

# Installed files: exactly these, no test programs or libraries among them.
DESTDIR="$tmp/root" cmake --install "$build" --prefix /usr >/dev/null
installed=$(cd "$tmp/root" && find . -type f -printf '%P\n' | sort)
[ "$installed" = "$expected_list" ] || fail "installed files differ:"$'\n'"$(diff <(echo "$expected_list") <(echo "$installed"))"

[ "$("$tmp/root/usr/bin/velmo-cli" --version)" = "velmo-cli $version" ] || fail "installed velmo-cli --version"
pages=(velmo-cli)
[ "$window" = 1 ] && pages+=(velmo)
for page in "${pages[@]}"; do
  file="$tmp/root/usr/share/man/man1/$page.1.gz"
  gzip -t "$file" || fail "$page.1.gz is not gzip"
  zcat "$file" | grep -q "^\.TH ${page^^} 1 .*Velmo $version" || fail "$page man page header"
  if command -v man >/dev/null; then
    # groff's warnings about the page's own markup, if any, show here.
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$file" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$page man page warnings: $warnings"
  fi
done

# The copyright file is LICENSE in Debian's form: same holder, same text line by line.
copyright="$tmp/root/usr/share/doc/velmo/copyright"
source_dir=$(dirname "$0")/..
grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$copyright" ||
  fail "copyright: no Format line"
holder=$(sed -n 's/^Copyright (c) //p' "$source_dir/LICENSE")
grep -qxF "Copyright: $holder" "$copyright" || fail "copyright: holder is not '$holder'"
license_text=$(sed -n '/^Permission/,$p' "$source_dir/LICENSE")
copyright_text=$(sed -n '/^ Permission/,$p' "$copyright" | sed 's/^ \.$//; s/^ //')
[ "$license_text" = "$copyright_text" ] ||
  fail "copyright's licence text differs from LICENSE:"$'\n'"$(diff <(echo "$license_text") <(echo "$copyright_text"))"

if [ "$window" = 1 ]; then
  desktop="$tmp/root/usr/share/applications/velmo.desktop"
  for line in 'Type=Application' 'Name=Velmo' 'Exec=velmo %f' 'Icon=velmo' 'Categories=Utility;'; do
    grep -qxF "$line" "$desktop" || fail "velmo.desktop lacks $line"
  done
  grep -qP '^Comment=.*[^\x00-\x7f]' "$desktop" || fail "velmo.desktop has no Russian comment"
  if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$desktop" || fail "desktop-file-validate"
  else
    echo "note: desktop-file-validate not found, velmo.desktop checked by its lines only"
  fi
  sets='application/x-velmo-set;application/x-velmo-piece;'
  grep -qxF "MimeType=$sets" "$desktop" || fail "velmo.desktop does not open the sets' types"

  # The sets' types as the desktop's database reads them: fileinfo.inf (case and all) and the
  # pieces, with Russian comments.
  mime="$tmp/root/usr/share/mime"
  grep -qF '<comment xml:lang="ru">Набор кусков Velmo</comment>' "$mime/packages/velmo.xml" ||
    fail "velmo.xml has no Russian comment for the set"
  if command -v update-mime-database >/dev/null; then
    cp -r "$mime" "$tmp/mime"
    XDG_DATA_DIRS=$tmp update-mime-database "$tmp/mime" || fail "update-mime-database"
    grep -qx '50:application/x-velmo-set:fileinfo.inf:cs' "$tmp/mime/globs2" ||
      fail "fileinfo.inf is not a set in the MIME database"
    grep -qx '40:application/x-velmo-piece:\*.div' "$tmp/mime/globs2" ||
      fail "*.div is not a piece in the MIME database"
  else
    echo "note: update-mime-database not found, velmo.xml checked by its text only"
  fi

  # The file managers' entries: split a file, join a folder or a set's file.
  menus="$tmp/root/usr/share/kio/servicemenus" actions="$tmp/root/usr/share/nemo/actions"
  for line in 'Type=Service' 'MimeType=all/allfiles;' "ExcludeServiceTypes=$sets" \
              'Name=Разбить (Velmo)' 'Exec=velmo %f'; do
    grep -qxF "$line" "$menus/velmo-split.desktop" || fail "Dolphin's split entry lacks $line"
  done
  for line in 'Type=Service' "MimeType=inode/directory;$sets" 'Name=Склеить (Velmo)' \
              'Exec=velmo %f'; do
    grep -qxF "$line" "$menus/velmo-join.desktop" || fail "Dolphin's join entry lacks $line"
  done
  for line in 'Name=Разбить (Velmo)' 'Extensions=nodirs;' 'Exec=velmo %F' 'Quote=double'; do
    grep -qxF "$line" "$actions/velmo-split.nemo_action" || fail "Nemo's split action lacks $line"
  done
  for line in 'Name=Склеить (Velmo)' "Mimetypes=inode/directory;$sets" 'Exec=velmo %F'; do
    grep -qxF "$line" "$actions/velmo-join.nemo_action" || fail "Nemo's join action lacks $line"
  done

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
# Version 1.1 with Debian revision 1: not a native package, so its changelog is changelog.Debian.
deb_version=$version-1
deb="$tmp/pkg/velmo_${deb_version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no $(basename "$deb"); made: $(ls "$tmp/pkg")"

contents=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./||' | sort)
[ "$contents" = "$package_list" ] || fail "package contents differ:"$'\n'"$(diff <(echo "$package_list") <(echo "$contents"))"
[ "$(dpkg-deb -f "$deb" Package)" = velmo ] || fail "Package field"
[ "$(dpkg-deb -f "$deb" Version)" = "$deb_version" ] || fail "Version field"
[ "$(dpkg-deb -f "$deb" Priority)" = optional ] || fail "Priority field"
[ "$(dpkg-deb -f "$deb" Section)" = utils ] || fail "Section field"
dpkg-deb -x "$deb" "$tmp/deb"
first_entry=$(zcat "$tmp/deb/usr/share/doc/velmo/changelog.Debian.gz" | head -n 1)
[[ "$first_entry" == "velmo ($deb_version) "* ]] ||
  fail "changelog.Debian's newest entry is '$first_entry', the package is $deb_version: write its entry"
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

# Installed and purged by dpkg itself, into a root of its own (whose database knows no other
# package, hence --force-depends): every file comes with the package and goes with it.
dpkg_root=$tmp/dpkg-root
mkdir -p "$dpkg_root/var/lib/dpkg/updates" "$dpkg_root/var/lib/dpkg/info"
touch "$dpkg_root/var/lib/dpkg/status" "$dpkg_root/var/lib/dpkg/available"
dpkg_in_root=(dpkg --root="$dpkg_root" --log=/dev/null --force-script-chrootless --force-not-root)
"${dpkg_in_root[@]}" --force-depends -i "$deb" >"$tmp/dpkg.log" 2>&1 ||
  { cat "$tmp/dpkg.log" >&2; fail "dpkg -i"; }
dpkg_installed=$(cd "$dpkg_root" && find usr -type f | sort)
[ "$dpkg_installed" = "$package_list" ] || fail "dpkg installed other files:"$'\n'"$(diff <(echo "$package_list") <(echo "$dpkg_installed"))"
"${dpkg_in_root[@]}" --purge velmo >"$tmp/dpkg.log" 2>&1 || { cat "$tmp/dpkg.log" >&2; fail "dpkg --purge"; }
left=$(cd "$dpkg_root" && find usr -mindepth 1 2>/dev/null || true)
[ -z "$left" ] || fail "dpkg --purge left: $left"

# Hardening, read from the programs themselves: lintian only mentions its absence as info.
programs=("$tmp/deb/usr/bin/velmo-cli")
[ "$window" = 1 ] && programs+=("$tmp/deb/usr/bin/velmo")
for program in "${programs[@]}"; do
  name=$(basename "$program")
  # Read whole before grep -q: a reader cut short would fail the pipe.
  header=$(readelf -h "$program") segments=$(readelf -lW "$program")
  dynamic=$(readelf -dW "$program") symbols=$(readelf -W --dyn-syms "$program")
  sections=$(readelf -SW "$program")
  grep -q 'Type: *DYN' <<<"$header" || fail "$name is not PIE"
  grep -q GNU_RELRO <<<"$segments" || fail "$name has no RELRO"
  grep -q BIND_NOW <<<"$dynamic" || fail "$name is not linked with -z now"
  grep -q ' __stack_chk_fail@' <<<"$symbols" || fail "$name has no stack protector"
  # Fortified calls need optimisation, which a Debug build leaves out.
  if [ "$config" != Debug ]; then
    grep -qE ' __[a-z_]+_chk@' <<<"${symbols//__stack_chk_fail@/}" ||
      fail "$name calls no fortified function"
  fi
  ! grep -qF ' .comment ' <<<"$sections" || fail "$name keeps its .comment section"
done
echo "ok: $(basename "$deb"); Depends: $depends"

if ! command -v lintian >/dev/null; then
  echo "SKIP: no lintian here, so the package is not checked by it (apt-get install lintian)"
  exit 77
fi
# Run as root, lintian warns that it should not be; that line is no finding.
report=$(lintian "$deb" 2>&1 | grep -v 'running with root privileges' || true)
[ -z "$report" ] || echo "$report"
! grep -q '^E:' <<<"$report" || fail "lintian reports errors"
echo "ok: lintian has no errors${report:+ (warnings above)}"
