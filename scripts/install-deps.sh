#!/usr/bin/env bash
# Installs, with apt-get, everything the build, the tests and the demo need.
# Safe to run again: when everything is there it changes nothing and returns
# at once.
set -euo pipefail

packages=(
  cmake make g++ libgtest-dev              # host build and unit tests
  g++-mingw-w64-i686-win32                 # the product (brings windres, objdump)
  g++-mingw-w64-x86-64-win32               # its 64-bit twin and the test fixtures
  wine wine64                              # runs the twin (64-bit only)
  xvfb xdotool imagemagick                 # a real display, its windows, screenshots
  locales fonts-wqy-microhei               # code page 936 and a font that draws it
  python3 python3-pefile                   # the image checks
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi

if ! locale -a 2>/dev/null | grep -qix 'zh_CN.utf8'; then
  echo "Generating the zh_CN.UTF-8 locale"
  as_root sed -i 's/^# *\(zh_CN.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^zh_CN.UTF-8 UTF-8' /etc/locale.gen || echo 'zh_CN.UTF-8 UTF-8' | as_root tee -a /etc/locale.gen >/dev/null
  as_root locale-gen >/dev/null
fi
