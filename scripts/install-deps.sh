#!/usr/bin/env bash
# Installs everything the project needs to build, test and run its demo on Debian 12.
# Safe to run again: packages already present are left as they are.
# proftpd and pure-ftpd conflict as packages with vsftpd (and with each other), and installing
# openssh-server would start an sshd on the host and write host keys to /etc/ssh, so the tests'
# copies of them are unpacked, without their package scripts, into $SITECASE_FTP_SERVERS
# (default /var/cache/sitecase/ftp-servers), one folder a package; their libraries are
# installed as usual.
set -euo pipefail

packages=(
  build-essential cmake pkg-config clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev nettle-dev libgnutls28-dev locales
  qt6-base-dev libgl-dev libxcb1-dev xvfb xauth x11-apps imagemagick fonts-dejavu-core fonts-wqy-microhei
  iproute2 util-linux procps nftables python3 python3-pyftpdlib python3-jsonschema openssh-client
  vsftpd libpam-pwdfile libpam-runtime whois apache2 nginx
  libacl1 libcap2 libcrypt1 libhiredis0.14 libidn2-0 libmemcached11 libmemcachedutil2
  libncursesw6 libpam0g libpcre2-8-0 libpcre2-posix3 libssl3 libtinfo6 zlib1g libsodium23
  dpkg-dev devscripts file lintian desktop-file-utils man-db groff-base gzip
)

unpacked=(proftpd-core proftpd-mod-crypto pure-ftpd openssh-server)
server_cache=${SITECASE_FTP_SERVERS:-/var/cache/sitecase/ftp-servers}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
to_unpack=()
for p in "${unpacked[@]}"; do
  [ -e "$server_cache/$p/.unpacked" ] || to_unpack+=("$p")
done
[ ${#missing[@]} -eq 0 ] && [ ${#to_unpack[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: run as root to install: ${missing[*]} ${to_unpack[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
if [ ${#missing[@]} -gt 0 ]; then
  # Keep package scripts from starting any FTP or web server daemon on the host.
  policy=/usr/sbin/policy-rc.d
  made_policy=0
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' > "$policy" && chmod +x "$policy" && made_policy=1
  fi
  apt-get install -y -q --no-install-recommends "${missing[@]}"
  [ "$made_policy" -eq 1 ] && rm -f "$policy"
fi
for p in "${to_unpack[@]}"; do
  download=$(mktemp -d)
  chmod 755 "$download"  # apt downloads as its own user
  (cd "$download" && apt-get download -q "$p")
  rm -rf "${server_cache:?}/$p"
  mkdir -p "$server_cache/$p"
  dpkg -x "$download"/*.deb "$server_cache/$p"
  basename "$download"/*.deb > "$server_cache/$p/.unpacked"
  rm -rf "$download"
done
exit 0
