#!/usr/bin/env bash
# Installs every Debian 12 package the project needs. Safe to run again.
set -euo pipefail
PKGS=(cmake g++ pkg-config ninja-build zlib1g-dev libgtest-dev libbenchmark-dev
  fonts-dejavu-core qt6-base-dev qt6-svg-dev libqcustomplot-dev qtkeychain-qt6-dev libsecret-1-dev
  libsecret-1-0 libqrencode-dev libcpp-httplib-dev nlohmann-json3-dev libsimdjson-dev
  libcurl4-openssl-dev libhowardhinnant-date-dev tzdata xvfb xauth gnome-keyring
  dbus-x11 libsecret-tools locales ccache clang-format clang libclang-rt-14-dev zbar-tools
  desktop-file-utils)
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
fi
# Real locales for the number-format tests: money must read the same under each.
generate=0
for loc in de_DE en_US fr_FR; do
  if ! locale -a 2>/dev/null | grep -qi "^${loc}\.utf8\$"; then
    $SUDO sed -i "s/^# *${loc}.UTF-8 UTF-8/${loc}.UTF-8 UTF-8/" /etc/locale.gen
    grep -q "^${loc}.UTF-8 UTF-8" /etc/locale.gen || echo "${loc}.UTF-8 UTF-8" | $SUDO tee -a /etc/locale.gen >/dev/null
    generate=1
  fi
done
if [ "$generate" = 1 ]; then $SUDO locale-gen >/dev/null; fi
