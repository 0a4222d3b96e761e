#!/usr/bin/env bash
# Installs the Debian packages the project needs, those that are missing only.
#   setup.sh run    what building and running the collector needs
#   setup.sh test   that, and what the test suite needs (X server, tray host, PostgreSQL)
#   setup.sh bench  that, and what the benchmark needs (perf, valgrind)
set -euo pipefail

packages=(cmake g++ make pkg-config qt6-base-dev libqt6sql6-sqlite libqt6sql6-psql libqt6sql6-odbc libpq-dev
          fonts-dejavu-core iproute2 util-linux sqlite3 xvfb xauth trayer openbox x11-utils libcap2-bin)
case ${1:-run} in
  test|bench) packages+=(postgresql odbc-postgresql xdotool imagemagick clang libclang-rt-dev
                         desktop-file-utils python3-xdg procps) ;;
esac
if [ "${1:-run}" = bench ]; then
  packages+=(linux-perf valgrind)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
