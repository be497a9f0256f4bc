#!/usr/bin/env bash
# Installs the Debian packages the build needs. Quick when they are all present already.
# Usage: scripts/setup.sh [--clang] [extra-package ...]
#   --clang  also clang 19 with its sanitizer and libFuzzer runtimes (the asan preset, fuzzing)
set -euo pipefail

# libgmock-dev only because GoogleTest's CMake package refuses to load without it.
# ccache speeds up rebuilds; the build works the same without it.
packages=(
  g++ cmake ninja-build pkg-config ccache
  libboost1.81-dev libboost-url1.81-dev libssl-dev
  nlohmann-json3-dev libutfcpp-dev
  libgtest-dev libgmock-dev openssl ca-certificates
  libedit-dev libmd4c-dev groff-base bash-completion zsh fish dpkg-dev file
)
if [[ ${1:-} == --clang ]]; then
  packages+=(clang-19 libclang-rt-19-dev)
  shift
fi
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
