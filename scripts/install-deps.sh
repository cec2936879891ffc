#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Idempotent: when all packages are present it changes nothing and needs no network.
set -euo pipefail

PACKAGES=(
  build-essential cmake g++ make pkg-config
  googletest libgtest-dev libgmock-dev
  cyclonedds-dev cyclonedds-tools
  libyaml-cpp-dev
  libmbedtls-dev
  libwxgtk3.2-dev
  libglib2.0-dev libglib2.0-dev-bin
  xvfb xauth x11-apps imagemagick openbox xdotool
  libfastrtps-dev fastddsgen
  iproute2 util-linux procps psmisc
  python3 python3-pil
  libclang-rt-14-dev clang
  valgrind
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
