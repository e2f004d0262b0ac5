#!/usr/bin/env bash
# Installs what the build needs on a fresh Debian machine, only when missing.
# Usage: scripts/deps.sh [extra-debian-package...]
set -euo pipefail

need=()
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
for pkg in cmake g++ make libgtest-dev libgmock-dev libbenchmark-dev valgrind groff-base man-db \
  nlohmann-json3-dev libmd-dev binutils tmux libpq-dev postgresql "$@"; do
  have_pkg "$pkg" || need+=("$pkg")
done
# Ninja: the test sources compile while the libraries they link are built.
have_pkg ninja-build || need+=(ninja-build)
[ ${#need[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages: ${need[*]} (run as root or install them)" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${need[@]}"
