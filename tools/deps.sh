#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the package need, and a locale with a
# decimal comma for the tests, only when something is missing. Waits for another package
# manager instead of failing while it runs.
set -euo pipefail

packages=(g++ cmake ninja-build pkg-config qt6-base-dev libgtest-dev libgmock-dev libxxhash-dev xxhash
          libcli11-dev qt6-translations-l10n xvfb xauth
          dpkg-dev file desktop-file-utils lintian locales par2 7zip cksfv
          xfsprogs e2fsprogs dosfstools util-linux strace clang)
# libFuzzer, for tools/fuzz.sh (FUZZ_DEPS=1) and CI.
if [ -n "${FUZZ_DEPS:-}${CI:-}" ]; then packages+=(libclang-rt-dev); fi
# ru_RU.UTF-8 writes 2,5: the tests check that piece sizes are read with "." all the same.
locale_entry='ru_RU.UTF-8 UTF-8'

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
have_locale() { locale -a 2>/dev/null | grep -qix 'ru_RU\.utf-\?8'; }
[ ${#missing[@]} -eq 0 ] && have_locale && exit 0

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null; then
  as_root=(sudo)
else
  echo "Needs root or sudo to install: ${missing[*]:-the locale ru_RU.UTF-8}" >&2
  exit 1
fi
apt=("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive LC_ALL=C apt-get -o DPkg::Lock::Timeout=600)

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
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
  "${apt[@]}" install -y "${missing[@]}"
fi

if ! have_locale; then
  echo "Generating the locale ${locale_entry%% *}"
  if grep -q "^# *$locale_entry" /etc/locale.gen 2>/dev/null; then
    "${as_root[@]}" sed -i "s/^# *$locale_entry/$locale_entry/" /etc/locale.gen
  elif ! grep -qx "$locale_entry" /etc/locale.gen 2>/dev/null; then
    echo "$locale_entry" | "${as_root[@]}" tee -a /etc/locale.gen >/dev/null
  fi
  "${as_root[@]}" locale-gen
fi
