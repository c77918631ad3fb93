#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
set -euo pipefail
packages=(cmake ninja-build g++ pkg-config libexpat1-dev libgtest-dev nlohmann-json3-dev zlib1g-dev libisal-dev
          libxml2-utils sg3-utils sdparm hdparm clang mingw-w64-x86-64-dev srecord libbenchmark-dev libclang-rt-14-dev
          libnvme-dev lld)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
