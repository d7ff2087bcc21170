#!/usr/bin/env bash
# Installs what the build and the tests need and a fresh machine may lack (Debian packages, npm packages).
set -euo pipefail
cd "$(dirname "$0")/.."

# clang only recommends libclang-rt-14-dev, which holds the fuzzer's and sanitizers' runtimes.
packages=(cmake g++ nlohmann-json3-dev libsimdjson-dev libgtest-dev clang libclang-rt-14-dev)
missing=()
for package in "${packages[@]}"; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi

if [ "${1:-}" = "--npm" ] && [ ! -x node_modules/.bin/tsc ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
