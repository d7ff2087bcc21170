#!/usr/bin/env bash
# Installs what the build and the tests need and a fresh machine may lack (Debian packages, npm packages).
#   --npm      the npm packages too
#   --windows  the MinGW-w64 cross compiler and wine, for the Windows build (scripts/windows.sh)
#   --libcxx   libc++, for the build with clang's standard library (scripts/libcxx.sh)
#   --browser  Debian's chromium, which the test of the HTML report drives headless
# The last two builds compile their libraries from sources (src-tauri/cmake/dependencies.cmake): GoogleTest's
# come with Debian's googletest package, simdjson's and utf8proc's from their Debian source packages into
# build-deps/.
set -euo pipefail
cd "$(dirname "$0")/.."

# clang only recommends libclang-rt-14-dev, which holds the fuzzer's and sanitizers' runtimes. Ninja is optional
# (scripts/build.sh falls back to make) but builds faster.
packages=(cmake ninja-build g++ nlohmann-json3-dev libsimdjson-dev libutf8proc-dev libxxhash-dev libgtest-dev zlib1g-dev
  clang libclang-rt-14-dev)
npm=false
sources=false
for option in "$@"; do
  case "$option" in
    --npm) npm=true ;;
    --windows) packages+=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 googletest) sources=true ;;
    --libcxx) packages+=(libc++-dev libc++abi-dev googletest) sources=true ;;
    --browser) packages+=(chromium) ;;
    *) echo "deps.sh: unknown option $option" >&2; exit 2 ;;
  esac
done

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
missing=()
if command -v dpkg >/dev/null; then
  for package in "${packages[@]}"; do
    dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
  done
else
  echo "deps.sh: not a Debian system; install the build tools and libraries that README.md lists" >&2
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "==> installing Debian packages: ${missing[*]}" >&2
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# A library's sources, of the same version as the installed library: the Debian source package's upstream
# tarball, unpacked into build-deps/<source package>.
fetch_sources() {
  local source_package=$1 binary_package=$2 present=$3
  local dir=build-deps/$source_package
  { $sources && [ ! -f "$dir/$present" ]; } || return 0
  echo "==> fetching $source_package's sources (Debian source package)" >&2
  if ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
      $sudo tee /etc/apt/sources.list.d/debian-src.sources >/dev/null
    $sudo apt-get update -qq
  fi
  local download version
  download=$(mktemp -d)
  version=$(dpkg-query -W -f='${Version}' "$binary_package")
  (cd "$download" && apt-get source --download-only -qq "$source_package=$version" >/dev/null)
  mkdir -p "$dir"
  tar -xzf "$download/${source_package}_"*.orig.tar.gz -C "$dir" --strip-components=1
  rm -rf "$download"
}
fetch_sources simdjson libsimdjson-dev singleheader/simdjson.cpp
fetch_sources utf8proc libutf8proc-dev utf8proc.c

if $npm && { [ ! -x node_modules/.bin/tsc ] || [ ! -x node_modules/.bin/sarif-multitool ] ||
  [ ! -d node_modules/puppeteer-core ]; }; then
  echo "==> installing npm packages (npm ci)" >&2
  npm ci --no-audit --no-fund --loglevel=error
fi
