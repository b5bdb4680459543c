#!/usr/bin/env bash
# Installs everything the project needs to build, test and run its demo on Debian 12.
# Safe to run again: packages already present are left as they are.
set -euo pipefail

packages=(
  build-essential cmake pkg-config clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev nettle-dev libgnutls28-dev locales
  qt6-base-dev libgl-dev libxcb1-dev xvfb xauth x11-apps imagemagick fonts-dejavu-core fonts-wqy-microhei
  iproute2 util-linux procps nftables python3 python3-pyftpdlib
  vsftpd libpam-pwdfile libpam-runtime whois
  dpkg-dev devscripts file lintian desktop-file-utils man-db groff-base gzip
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: run as root to install: ${missing[*]}" >&2
  exit 1
fi
# Keep package scripts from starting any FTP daemon on the host.
policy=/usr/sbin/policy-rc.d
made_policy=0
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' > "$policy" && chmod +x "$policy" && made_policy=1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
[ "$made_policy" -eq 1 ] && rm -f "$policy"
exit 0
