#!/usr/bin/env bash
# Installs what the build and the tests need and a fresh machine may lack (Debian packages, npm packages).
#   --npm      the npm packages too
#   --windows  the MinGW-w64 cross compiler and wine, for the Windows build (scripts/windows.sh)
#   --libcxx   libc++, for the build with clang's standard library (scripts/libcxx.sh)
set -euo pipefail
cd "$(dirname "$0")/.."

# clang only recommends libclang-rt-14-dev, which holds the fuzzer's and sanitizers' runtimes.
packages=(cmake g++ nlohmann-json3-dev libgtest-dev clang libclang-rt-14-dev)
npm=false
for option in "$@"; do
  case "$option" in
    --npm) npm=true ;;
    # googletest holds the GoogleTest sources that these builds compile with their own compiler or library.
    --windows) packages+=(g++-mingw-w64-x86-64-posix wine wine64 googletest) ;;
    --libcxx) packages+=(libc++-dev libc++abi-dev googletest) ;;
    *) echo "deps.sh: unknown option $option" >&2; exit 2 ;;
  esac
done

missing=()
if command -v dpkg >/dev/null; then
  for package in "${packages[@]}"; do
    dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
  done
else
  echo "deps.sh: not a Debian system; install the build tools and libraries that README.md lists" >&2
fi
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi

if $npm && [ ! -x node_modules/.bin/tsc ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
