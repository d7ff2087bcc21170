#!/usr/bin/env bash
# The Windows programs: cross-builds the generator, the lint and the unit tests with MinGW-w64 in build-mingw/,
# runs the unit tests under wine, then runs the generator built for a project under a Windows path with
# non-ASCII names: its sixteen files, --check, a stale file and a fatal stop.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh --windows

build=build-mingw
# wine keeps its prefix in the build directory; its file names follow the locale, so make that UTF-8.
export WINEPREFIX="$PWD/$build/wine" WINEDEBUG=-all LC_ALL=C.UTF-8
configure() {
  cmake -S src-tauri -B "$build" -DCMAKE_TOOLCHAIN_FILE="$PWD/src-tauri/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
}

configure -DBACKEND_DIR="$PWD/src-tauri"
cmake --build "$build" -j"$(nproc)" >/dev/null

# The first start creates the prefix and takes some seconds; one server then serves every run until the end.
tmp=$(mktemp -d)
trap 'wineserver --kill; rm -rf "$tmp"' EXIT
mkdir -p "$WINEPREFIX"
wineserver --persistent
wineboot --init >/dev/null 2>&1
(cd "$build" && ctest --output-on-failure)

project="$tmp/Zoë 中文/proj"
mkdir -p "$project/src-tauri"
backend_dir=$(winepath --windows "$project/src-tauri" | tr -d '\r')
configure -DBACKEND_DIR="$backend_dir"
cmake --build "$build" --target export_chat_protocol >/dev/null

# Runs the generator and fails unless it ends with the expected status and writes nothing to standard output;
# its standard error, without the line ends' carriage returns, is left in $tmp/err.
generate() {
  local expected=$1 status=0
  shift
  wine "$build/export_chat_protocol.exe" "$@" >"$tmp/out" 2>"$tmp/err.raw" || status=$?
  tr -d '\r' <"$tmp/err.raw" >"$tmp/err"
  if [ "$status" -ne "$expected" ] || [ -s "$tmp/out" ]; then
    echo "windows.sh: export_chat_protocol $* ended with $status (expected $expected):" >&2
    cat "$tmp/out" "$tmp/err" >&2
    exit 1
  fi
}
fail() {
  echo "windows.sh: $*" >&2
  cat "$tmp/err" >&2
  exit 1
}

generated="$project/src/generated"
generate 0
[ ! -s "$tmp/err" ] || fail "the generator wrote to standard error"
diff -r src/generated "$generated" >&2 || fail "generated files differ from src/generated"
! grep -rl $'\r' "$generated" >&2 || fail "a generated file holds a carriage return"

generate 0 --check
[ ! -s "$tmp/err" ] || fail "--check of current files wrote to standard error"

echo "// changed" >>"$generated/chatProtocol.ts"
generate 1 --check
expected="${backend_dir%\\src-tauri}\\src/generated\\chatProtocol.ts is stale; run npm run protocol:generate"
[ "$(cat "$tmp/err")" = "$expected" ] || fail "expected the message: $expected"

# A file where the output directory belongs: the directory cannot be created.
rm -r "$generated"
touch "$generated"
generate 101
grep -q "create generated protocol directory: " "$tmp/err" || fail "expected the directory creation failure"

echo "windows.sh: unit tests and generator passed as Windows programs"
