#!/usr/bin/env bash
# Installs everything the build, the tests and the demo need, from Debian's packages.
# Idempotent: quiet and quick when all is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git
  qtbase5-dev qtbase5-dev-tools libqt5network5 libqt5widgets5
  libsqlite3-dev sqlite3
  libcurl4-openssl-dev libssl-dev openssl zlib1g-dev libpng-dev curl
  libcrypto++-dev libasio-dev libwebsocketpp-dev nlohmann-json3-dev
  libspdlog-dev libfmt-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libqt5svg5-dev adwaita-icon-theme
  fonts-wqy-microhei fontconfig xvfb xauth x11-utils file
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq >/dev/null
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The windows ask for "Microsoft YaHei" and "Microsoft YaHei UI"; map both families to the
# installed CJK font (an older file with the first alias only is replaced).
alias_file=/etc/fonts/conf.d/65-yahei-alias.conf
if ! grep -q "Microsoft YaHei UI" "$alias_file" 2>/dev/null; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO tee "$alias_file" >/dev/null <<'XML'
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <alias binding="same">
    <family>Microsoft YaHei</family>
    <prefer><family>WenQuanYi Micro Hei</family></prefer>
  </alias>
  <alias binding="same">
    <family>Microsoft YaHei UI</family>
    <prefer><family>WenQuanYi Micro Hei</family></prefer>
  </alias>
</fontconfig>
XML
  fc-cache -f >/dev/null 2>&1 || true
fi
