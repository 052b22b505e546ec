#!/usr/bin/env bash
# Installs what the build and the tests need, from Debian's packages.
# Idempotent: packages already present are skipped, and apt-get runs only
# when something is missing.
set -euo pipefail

packages=(
  cmake g++ make pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  libpng-dev libsdl2-dev libcli11-dev
  unifont
  clang libclang-rt-14-dev
  libmuparser-dev libfparser-dev
  libunicorn-dev libcapstone-dev nasm libc6-dev-i386 lib32stdc++-12-dev
  nlohmann-json3-dev zlib1g-dev
  mtools dosfstools
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}" >&2
  sudo_cmd=()
  if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
