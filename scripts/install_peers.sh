#!/bin/sh
# Installs the FTN peer programs that the interoperation tests drive: crashmail (tosser) and
# jamnntpd (NNTP over JAM) as i386 builds (their amd64 builds read JAM bases wrongly), and
# binkd (mailer). Needs root and a reachable Debian mirror. Exits 0 when every program is there.
set -e

have_all() {
  command -v crashmail >/dev/null 2>&1 && command -v crashwrite >/dev/null 2>&1 &&
    command -v binkd >/dev/null 2>&1 && command -v jamnntpd >/dev/null 2>&1
}

if have_all; then
  exit 0
fi

if [ "$(id -u)" != "0" ]; then
  echo "install_peers.sh: root is needed to install crashmail, binkd and jamnntpd" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
apt-get update
apt-get install -y crashmail:i386 jamnntpd:i386 binkd

have_all
