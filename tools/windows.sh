#!/usr/bin/env bash
# Cross-builds Velmo for 64-bit Windows with MinGW-w64 in build-win/, runs the tests under Wine
# and makes build-win/velmo-VERSION-win64.zip. Installs what is missing; builds Qt 6 for Windows
# from Debian's own source once and keeps it in build-win/qt.
#   bash tools/windows.sh            Qt, velmo.exe, velmo-cli.exe, all the tests, the zip, the
#                                    installer, and the zip's programs checked under Wine
#   bash tools/windows.sh --tests    no Qt: the core, velmo-cli.exe and their tests (for CI)
# Both check that sets cross over: made by velmo-cli.exe, joined by Linux's velmo-cli, and back.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$root/build-win

mode=all
case "${1:-}" in
  "") ;;
  --tests) mode=tests ;;
  -h | --help) sed -n '2,8s/^# \{0,1\}//p' "$0"; exit 0 ;;
  *) echo "Unknown option: $1 (see bash tools/windows.sh --help)" >&2; exit 2 ;;
esac
with_qt=true
[ "$mode" = tests ] && with_qt=false

jobs=$(nproc)
mingw=x86_64-w64-mingw32
toolchain=$root/cmake/mingw-w64-x86_64.cmake
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
deps=$out/deps      # googletest, xxhash.h and CLI11, for Windows
qt=$out/qt          # Qt for Windows, installed
qt_version=6.4.2
mkdir -p "$out"

stamp() { date +%s.%N; }
took() { awk -v a="$1" -v b="$(stamp)" 'BEGIN { printf "%.1f s", b - a }'; }
say() { echo "== $*"; }
started=$(stamp)

# --- Packages -------------------------------------------------------------------------------
# Linux's own velmo-cli (g++) and xxh128sum check that the sets cross over.
packages=(cmake ninja-build pkg-config g++ g++-mingw-w64-x86-64-posix wine64 wine fonts-wine
          libxxhash-dev libcli11-dev googletest xxhash)
if $with_qt; then
  # Debian's Qt supplies the host tools (moc, rcc, uic) and the Russian translation; xvfb,
  # ImageMagick's import and xwininfo show velmo.exe's real window and take its picture.
  packages+=(qt6-base-dev qt6-base-dev-tools qt6-translations-l10n dpkg-dev xz-utils xvfb xauth
             imagemagick x11-utils zip nsis)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
need_qt_source=false
if $with_qt && [ ! -f "$qt/.velmo-built" ] && ! ls "$out"/qt6-base_*.dsc >/dev/null 2>&1; then
  need_qt_source=true
fi
if [ "$(id -u)" -eq 0 ]; then as_root=(); else as_root=(sudo); fi
apt=("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive LC_ALL=C apt-get -o DPkg::Lock::Timeout=600)

# Debian's source packages come from the archive already configured, as deb-src.
src_list=/etc/apt/sources.list.d/velmo-deb-src.sources
added_src=false
if $need_qt_source && ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list \
                          /etc/apt/sources.list.d/; then
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
      "${as_root[@]}" tee "$src_list" >/dev/null
  else
    grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
      "${as_root[@]}" tee "${src_list%.sources}.list" >/dev/null
  fi
  added_src=true
fi

if [ ${#missing[@]} -gt 0 ] || $added_src; then
  t=$(stamp)
  # apt-get update does not wait for the package lists' lock: try again while another holds it.
  for attempt in $(seq 60); do
    if output=$("${apt[@]}" update 2>&1); then break; fi
    if ! grep -q 'Could not get lock' <<<"$output" || [ "$attempt" -eq 60 ]; then
      echo "$output" >&2
      exit 1
    fi
    [ "$attempt" -eq 1 ] && echo "Another package manager is running; waiting for it..."
    sleep 10
  done
  if [ ${#missing[@]} -gt 0 ]; then
    say "Installing: ${missing[*]}"
    "${apt[@]}" install -y --no-install-recommends "${missing[@]}"
  fi
  say "Packages: $(took "$t")"
fi

# --- Libraries for Windows ------------------------------------------------------------------
# Header-only libraries are copied alone: /usr/include itself would shadow MinGW's headers.
mkdir -p "$deps/include" "$deps/lib/pkgconfig" "$deps/share/cmake"
cp -u /usr/include/xxhash.h "$deps/include/"
cp -ru /usr/include/CLI "$deps/include/"
cp -ru /usr/share/cmake/CLI11 "$deps/share/cmake/"
xxhash_version=$(dpkg-query -W -f='${Version}' libxxhash-dev | sed 's/-.*//')
cat >"$deps/lib/pkgconfig/libxxhash.pc" <<EOF
prefix=$deps
includedir=\${prefix}/include

Name: libxxhash
Description: xxHash, compiled into its users (XXH_INLINE_ALL)
Version: $xxhash_version
Cflags: -I\${includedir} -DXXH_INLINE_ALL
Libs:
EOF

if [ ! -f "$deps/lib/cmake/GTest/GTestConfig.cmake" ]; then
  say "Building googletest for Windows"
  t=$(stamp)
  rm -rf "$out/googletest"
  cmake -S /usr/src/googletest -B "$out/googletest" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$deps" >/dev/null
  cmake --build "$out/googletest"
  cmake --install "$out/googletest" >/dev/null
  rm -rf "$out/googletest"
  say "googletest: $(took "$t")"
fi

if $with_qt && [ ! -f "$qt/.velmo-built" ]; then
  say "Building Qt $qt_version for Windows from Debian's source (once; kept in $qt)"
  t=$(stamp)
  if ! ls "$out"/qt6-base_*.dsc >/dev/null 2>&1; then
    (cd "$out" && apt-get source --download-only qt6-base)
  fi
  rm -rf "$out/qt-src" "$out/qt-build" "$qt"
  dsc=$(ls "$out"/qt6-base_*.dsc | head -n 1)
  case $dsc in
    *"_$qt_version+"*) ;;
    *) echo "Expected Qt $qt_version's source, got $dsc" >&2; exit 1 ;;
  esac
  dpkg-source -x "$dsc" "$out/qt-src" >/dev/null
  # Widgets only. No OpenGL: the window draws with the raster engine. Debian's tarball lacks
  # wintab, which tablet events need. Bundled zlib, libpng, FreeType, HarfBuzz and PCRE2.
  cmake -S "$out/qt-src" -B "$out/qt-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$qt" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
    -DFEATURE_dynamicgl=OFF -DFEATURE_opengl=OFF -DFEATURE_tabletevent=OFF \
    -DFEATURE_network=OFF -DFEATURE_sql=OFF -DFEATURE_printsupport=OFF \
    -DFEATURE_concurrent=OFF -DFEATURE_dbus=OFF -DFEATURE_xml=OFF -DFEATURE_vulkan=OFF \
    -DFEATURE_zstd=OFF -DFEATURE_jpeg=OFF -DFEATURE_system_zlib=OFF \
    -DFEATURE_freetype=ON -DFEATURE_system_freetype=OFF -DFEATURE_testlib=ON \
    >"$out/qt-configure.log"
  say "Qt configured: $(took "$t")"
  # The build's many warnings about Qt's own headers go to a log; the times come out here.
  if ! { time cmake --build "$out/qt-build" --parallel "$jobs" >"$out/qt-build.log" 2>&1; } \
       2>"$out/qt-build.time"; then
    tail -n 40 "$out/qt-build.log" >&2
    exit 1
  fi
  cmake --install "$out/qt-build" >/dev/null
  rm -rf "$out/qt-src" "$out/qt-build"
  touch "$qt/.velmo-built"
  say "Qt built and installed in $(took "$t") (build alone:$(tr '\n' ' ' <"$out/qt-build.time"))"
fi

# Qt finds its translations beside its own files: the build tree's programs take them there.
if $with_qt; then
  mkdir -p "$qt/translations"
  cp -u /usr/share/qt6/translations/qtbase_ru.qm "$qt/translations/"
fi

# --- Wine -----------------------------------------------------------------------------------
export WINEPREFIX=$out/wine WINEDEBUG=-all WINEARCH=win64
# No Mono or Gecko: nothing here needs them, and installing them would ask. No menu builder:
# it would copy the installer's Start menu entry and associations into this machine's own
# desktop menus (~/.local/share/applications).
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
winpath() { printf 'Z:%s' "${1//\//\\}"; }
# The MinGW runtime and Qt's DLLs for the programs in the build tree.
WINEPATH="$(winpath "/usr/lib/gcc/$mingw/12-posix");$(winpath "/usr/$mingw/lib")"
$with_qt && WINEPATH="$WINEPATH;$(winpath "$qt/bin")"
export WINEPATH
# Wine passes no QT_* variable on; WINE-prefixed ones arrive without the prefix. Qt's offscreen
# platform on Windows reads its fonts from one folder: Windows' own.
export WINEQT_QPA_PLATFORM=offscreen
export WINEQT_QPA_FONTDIR='C:\windows\Fonts'
t=$(stamp)
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  "$wine" wineboot -i >/dev/null 2>&1
  # The new prefix settles before its first use: programs started while its services are still
  # coming up found no RPC service (a 10 s wait in every OLE start) or none at all.
  "$wineserver" -w
fi
# A crashing test ends with its error at once instead of waiting in the debugger; text is
# smoothed as Windows smooths it by default (ClearType), which Wine's is not.
cat >"$out/wine-settings.reg" <<'EOF_REG'
REGEDIT4

[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\AeDebug]
"Debugger"=""

[HKEY_CURRENT_USER\Software\Wine\WineDbg]
"ShowCrashDialog"=dword:00000000

[HKEY_CURRENT_USER\Control Panel\Desktop]
"FontSmoothing"="2"
"FontSmoothingType"=dword:00000002
"FontSmoothingGamma"=dword:00000578
"FontSmoothingOrientation"=dword:00000001
EOF_REG
"$wine" regedit /S "$(winpath "$out/wine-settings.reg")"
# Tahoma, which every Windows has and its dialog font "MS Shell Dlg" stands for, is Wine's own;
# Wine uses it only from the prefix's folder of fonts. It has Cyrillic.
cp -u /usr/share/wine/fonts/tahoma.ttf /usr/share/wine/fonts/tahomabd.ttf \
  "$WINEPREFIX/drive_c/windows/Fonts/"
# One server for every test, stopped at the end; wineboot starts the prefix's services in it.
# (One that runs already for this prefix serves as well.)
"$wineserver" -p 2>/dev/null || true
trap '"$wineserver" -k 2>/dev/null || true' EXIT
"$wine" wineboot >/dev/null 2>&1
say "Wine prefix ready: $(took "$t")"

# --- Build and test -------------------------------------------------------------------------
prefixes="$deps"
$with_qt && prefixes="$deps;$qt"
case $mode in
  all) build=$out/app window=ON ;;
  tests) build=$out/core window=OFF ;;
esac
t=$(stamp)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_PREFIX_PATH="$prefixes" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DVELMO_WINDOW=$window >/dev/null
cmake --build "$build" --parallel "$jobs"
say "Built in $build: $(took "$t")"
t=$(stamp)
# At most 8 at once: with 15, Wine has now and then started a program that never ran, left one
# hanging at its exit, or kept a window's timer from firing for half a minute. A test that
# fails so gets a second run; the summary names it. Five minutes each: on a busy machine the
# longest (two splits and joins of 999 pieces, every file flushed) has taken 104 s under Wine.
ctest --test-dir "$build" --output-on-failure -j "$(( jobs < 8 ? jobs : 8 ))" --timeout 300 \
  --repeat until-pass:2 | tee "$out/ctest.log"
summary=$(grep -E '^[0-9]+% tests passed' "$out/ctest.log")
skipped=$(grep -c '(Skipped)$' "$out/ctest.log" || true)
again=$(awk '/^[0-9]+\/[0-9]+ Test: / { sub(/^[0-9]+\/[0-9]+ Test: /, ""); name = $0 }
             /^Test Failed\./ { print name }' "$build/Testing/Temporary/LastTest.log" | sort -u)
say "Tests under Wine: $summary; $skipped of them skipped on Windows, each saying why" \
    "($(took "$t"))"
[ -z "$again" ] || say "Passed only on their second run: $(echo "$again" | paste -sd ';')"

# Linux's own velmo-cli, built beside, for the sets that cross over.
t=$(stamp)
cmake -S "$root" -B "$out/linux" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMO_TESTS=OFF \
  -DVELMO_WINDOW=OFF >/dev/null
cmake --build "$out/linux" --parallel "$jobs" --target velmo-cli >/dev/null
say "Linux's velmo-cli for the sets that cross over: $(took "$t")"

# Sets made by one system's velmo-cli join with the other's, the record checked on the way; an
# old set (no record, its name in Windows-1251) joins to its Cyrillic name on both.
#   CrossSets WINDOWS-VELMO-CLI.EXE (run through Wine, DLLs on WINEPATH) LINUX-VELMO-CLI
CrossSets() {
  # The names go to Wine as UTF-8 whatever the caller's locale.
  local windows=(env LC_ALL=C.UTF-8 "$wine" "$1") linux=("$2") work=$out/cross
  local name='Отчёт за год.bin'
  rm -rf "$work"
  mkdir -p "$work/joined-by-linux" "$work/joined-by-windows" "$work/old"
  cd "$work"
  head -c 3000000 /dev/urandom >"$name"
  "${windows[@]}" split -q -b 1M -o made-by-windows "$name"
  (cd made-by-windows && xxh128sum --quiet -c fileinfo.xxh128)
  "${linux[@]}" verify -q made-by-windows
  "${linux[@]}" join -q -o joined-by-linux made-by-windows
  cmp "$name" "joined-by-linux/$name"
  "${linux[@]}" split -q -b 1M -o made-by-linux "$name"
  "${windows[@]}" verify -q made-by-linux
  "${windows[@]}" join -q -o joined-by-windows made-by-linux
  cmp "$name" "joined-by-windows/$name"
  # "Отпуск.avi" as the old format wrote it on Russian Windows.
  split -b 1000000 -d -a 3 --numeric-suffixes=1 --additional-suffix=.div "$name" old/
  printf '\xce\xf2\xef\xf3\xf1\xea.avi\r\n' >old/fileinfo.inf
  rm -rf joined-by-linux/* joined-by-windows/*
  "${linux[@]}" join -q -o joined-by-linux old
  "${windows[@]}" join -q -o joined-by-windows old
  cmp "$name" "joined-by-linux/Отпуск.avi"
  cmp "$name" "joined-by-windows/Отпуск.avi"
  cd "$root"
  rm -rf "$work"
}

if [ "$mode" = tests ]; then
  CrossSets "$build/cli/velmo-cli.exe" "$out/linux/cli/velmo-cli"
  say "Sets cross over: velmo-cli.exe's join on Linux, Linux's on Windows, the old format on both"
  say "Done: $(took "$started")"
  exit 0
fi

# --- The zip's layout -----------------------------------------------------------------------
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
name=velmo-$version-win64
stage=$out/stage/$name
rm -rf "$out/stage"
mkdir -p "$stage/platforms" "$stage/translations" "$stage/licenses"
cp "$build/window/velmo.exe" "$build/cli/velmo-cli.exe" "$stage/"
cp "$qt/bin/Qt6Core.dll" "$qt/bin/Qt6Gui.dll" "$qt/bin/Qt6Widgets.dll" "$stage/"
cp "$qt/plugins/platforms/qwindows.dll" "$stage/platforms/"
cp /usr/share/qt6/translations/qtbase_ru.qm "$stage/translations/"
cp "/usr/lib/gcc/$mingw/12-posix/libstdc++-6.dll" "/usr/lib/gcc/$mingw/12-posix/libgcc_s_seh-1.dll" \
   "/usr/$mingw/lib/libwinpthread-1.dll" "$stage/"
cp "$root/windows/qt.conf" "$stage/"
# Notepad reads CR LF, and UTF-8 surely with its mark.
{ printf '\xef\xbb\xbf'; sed "s/@VERSION@/$version/; s/\$/\r/" "$root/windows/README.txt"; } \
  >"$stage/README.txt"
# Qt is under the LGPL 3, which builds on the GPL 3.
cp /usr/share/common-licenses/LGPL-3 "$stage/licenses/Qt-LGPL-3.txt"
cp /usr/share/common-licenses/GPL-3 "$stage/licenses/GPL-3.txt"
find "$stage" \( -name '*.exe' -o -name '*.dll' \) -exec "$mingw-strip" --strip-unneeded {} +

# Every DLL a program or library of the zip imports is in the zip or is part of Windows.
system32=$WINEPREFIX/drive_c/windows/system32
unresolved=0
while read -r pe; do
  while read -r dll; do
    lower=${dll,,}
    # api-ms-win-… names are contracts that Windows' loader maps to its own DLLs.
    [[ $lower == api-ms-win-* || $lower == ext-ms-* ]] && continue
    [ -e "$system32/$lower" ] && continue
    find "$stage" -maxdepth 1 -iname "$dll" | grep -q . && continue
    echo "$pe imports $dll, which is neither in the zip nor in Windows" >&2
    unresolved=1
  done < <("$mingw-objdump" -p "$pe" | sed -n 's/^\s*DLL Name: //p')
done < <(find "$stage" \( -name '*.exe' -o -name '*.dll' \))
[ $unresolved -eq 0 ] || exit 1

# The installer, checked under Wine: a silent install puts the zip's files in place, velmo-cli
# on the system's PATH (a new cmd finds it), the Start menu entry, Explorer's entries, the *.div
# type and the uninstall entry; the silent uninstaller takes all of them away again and leaves
# the registry (PATH included) as it was before.
setup=$out/$name-installer.exe
version_quad=$(echo "$version.0.0.0" | cut -d. -f1-4)
cp "$build/windows/setup_path.exe" "$out/setup_path.exe"
"$mingw-strip" --strip-unneeded "$out/setup_path.exe"
makensis -V2 -DVERSION="$version" -DVERSION_QUAD="$version_quad" -DSTAGE="$stage" \
  -DSETUP_PATH="$out/setup_path.exe" -DOUTFILE="$setup" "$root/windows/velmo.nsi"
check_dir=$WINEPREFIX/drive_c/velmo-install-check
start_menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Velmo.lnk"
# The registry as text: the machine's software and environment, the user's software (less the
# volatile key where Wine keeps its screen settings while programs run).
RegistryText() {
  local key file=$out/registry.reg
  for key in 'HKEY_LOCAL_MACHINE\Software' \
             'HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\Session Manager\Environment' \
             'HKEY_CURRENT_USER\Software'; do
    rm -f "$file"
    "$wine" regedit /E "$(winpath "$file")" "$key"
    iconv -f UTF-16LE -t UTF-8 "$file" | tr -d '\r' |
      awk '/^\[/ { skip = index($0, "[HKEY_CURRENT_USER\\Software\\Wine\\Temporary System Parameters") == 1 }
           !skip'
  done
  rm -f "$file"
}
# The programs a user starts see no build folder on their PATH.
alone=(env -u WINEPATH -u WINEQT_QPA_PLATFORM -u WINEQT_QPA_FONTDIR)
Fail() { echo "Installer check: $*" >&2; exit 1; }
# What a check stopped halfway left goes first, by its own uninstaller.
if [ -f "$check_dir/uninstall.exe" ]; then
  "${alone[@]}" "$wine" "$check_dir/uninstall.exe" /S
  for _ in $(seq 50); do [ -e "$check_dir" ] || break; sleep 0.2; done
fi
rm -rf "$check_dir"
RegistryText >"$out/registry-before.txt"
"${alone[@]}" "$wine" "$setup" /S "/D=C:\\velmo-install-check"
"$wineserver" -w
mkdir -p "$out/expected"
rm -rf "$out/expected/$name"
cp -r "$stage" "$out/expected/$name"
mkdir "$out/expected/$name/cli"
mv "$out/expected/$name/velmo-cli.exe" "$out/expected/$name/cli/"
diff -r "$out/expected/$name" "$check_dir" -x uninstall.exe >/dev/null ||
  Fail "the installed files in $check_dir are not the zip's"
rm -rf "$out/expected"
[ -f "$check_dir/uninstall.exe" ] || Fail "no uninstaller"
[ -f "$start_menu" ] || Fail "no Start menu entry for all users"
RegistryText >"$out/registry-installed.txt"
reg_dir='C:\\velmo-install-check'
for line in \
    '[HKEY_LOCAL_MACHINE\Software\Classes\*\shell\Velmo.Split]|@="Разбить на куски (Velmo)"' \
    "[HKEY_LOCAL_MACHINE\\Software\\Classes\\*\\shell\\Velmo.Split\\command]|@=\"\\\"$reg_dir\\\\velmo.exe\\\" \\\"%1\\\"\"" \
    '[HKEY_LOCAL_MACHINE\Software\Classes\Directory\shell\Velmo.Join]|@="Склеить (Velmo)"' \
    "[HKEY_LOCAL_MACHINE\\Software\\Classes\\Directory\\shell\\Velmo.Join\\command]|@=\"\\\"$reg_dir\\\\velmo.exe\\\" \\\"%1\\\"\"" \
    '[HKEY_LOCAL_MACHINE\Software\Classes\.div]|@="Velmo.Piece"' \
    '[HKEY_LOCAL_MACHINE\Software\Classes\Velmo.Piece\shell\open]|@="Склеить (Velmo)"' \
    "[HKEY_LOCAL_MACHINE\\Software\\Classes\\Velmo.Piece\\shell\\open\\command]|@=\"\\\"$reg_dir\\\\velmo.exe\\\" \\\"%1\\\"\"" \
    '[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Uninstall\Velmo]|"Publisher"="Velmo"' \
    "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Velmo]|\"DisplayVersion\"=\"$version\"" \
    "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Velmo]|\"InstallLocation\"=\"$reg_dir\"" \
    "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Velmo]|\"DisplayIcon\"=\"$reg_dir\\\\velmo.exe,0\"" \
    '[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Uninstall\Velmo]|"EstimatedSize"=dword:'; do
  key=${line%%|*} value=${line#*|}
  # Through the environment: awk's -v would read the backslashes as escapes.
  key=$key value=$value awk '
    $0 == ENVIRON["key"] { inside = 1; next }
    /^\[/ { inside = 0 }
    inside && index($0, ENVIRON["value"]) == 1 { found = 1 }
    END { exit !found }' "$out/registry-installed.txt" || Fail "no $value under $key"
done
"$wine" reg query 'HKLM\System\CurrentControlSet\Control\Session Manager\Environment' /v Path |
  grep -qiF 'C:\velmo-install-check\cli' || Fail "velmo-cli's folder is not on the system's PATH"
# A new console, started after the install, from another folder: velmo-cli is a command there.
said=$(cd "$out" && "${alone[@]}" "$wine" cmd /c velmo-cli --version | tr -d '\r')
[ "$said" = "velmo-cli $version" ] || Fail "velmo-cli in a new cmd said \"$said\""

"${alone[@]}" "$wine" "$check_dir/uninstall.exe" /S
# The uninstaller finishes from a copy of itself that it starts and leaves running.
for _ in $(seq 50); do [ -e "$check_dir" ] || break; sleep 0.2; done
"$wineserver" -w
[ ! -e "$check_dir" ] || Fail "the uninstaller left $check_dir behind"
[ ! -e "$start_menu" ] || Fail "the uninstaller left the Start menu entry"
RegistryText >"$out/registry-after.txt"
diff -u "$out/registry-before.txt" "$out/registry-after.txt" >"$out/registry.diff" ||
  Fail "the uninstaller left the registry changed: $out/registry.diff"
rm -f "$out/registry-before.txt" "$out/registry-installed.txt" "$out/registry-after.txt" \
  "$out/registry.diff"
say "Installer: $setup ($(du -h "$setup" | cut -f1)); under Wine it installs for all users," \
    "velmo-cli runs in a new cmd, and the uninstaller leaves no file, key or PATH entry"

# --- The zip's programs, alone: nothing from the build tree on the path ----------------------
for program in velmo-cli velmo; do
  said=$(cd "$stage" && "${alone[@]}" "$wine" "$program.exe" --version | tr -d '\r')
  if [ "$said" != "$program $version" ]; then
    echo "$program.exe from the zip's layout said \"$said\", not \"$program $version\"" >&2
    exit 1
  fi
done
(
  # shellcheck disable=SC2030  # only for the zip's programs
  export WINEPATH=
  CrossSets "$stage/velmo-cli.exe" "$out/linux/cli/velmo-cli"
)
say "Sets cross over: the zip's velmo-cli.exe's join on Linux, Linux's on Windows, the old" \
    "format on both"

# velmo.exe's real window, on Wine's own display driver under Xvfb: its picture. The server
# and the prefix's desktop started without a display would show no window: they go first.
picture=$out/velmo-window.png
rm -f "$picture"
"$wineserver" -k 2>/dev/null || true
"$wineserver" -w
(cd "$stage" && "${alone[@]}" timeout 180 xvfb-run -a -s "-screen 0 800x600x24" bash -c '
  "$0" velmo.exe & program=$!
  # Until its window is mapped, and a moment for its first paint.
  window=
  for _ in $(seq 600); do
    window=$(xwininfo -root -tree 2>/dev/null | awk "/\"Velmo  v/ { print \$1; exit }")
    [ -n "$window" ] && break
    sleep 0.1
  done
  sleep 2
  [ -n "$window" ] && import -window "$window" "$1"
  kill "$program"' "$wine" "$picture")
[ -s "$picture" ] || { echo "velmo.exe showed no window under Wine and Xvfb" >&2; exit 1; }
say "velmo.exe's window under Wine and Xvfb: $picture"

rm -f "$out/$name.zip"
(cd "$out/stage" && zip -qr -9 "$out/$name.zip" "$name")
say "Tests under Wine: $summary; $skipped skipped on Windows"
[ -z "$again" ] || say "Passed only on their second run: $(echo "$again" | paste -sd ';')"
say "Made $out/$name.zip ($(du -h "$out/$name.zip" | cut -f1)) in $(took "$started")"
