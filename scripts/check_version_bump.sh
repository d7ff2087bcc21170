#!/usr/bin/env bash
# A version bump is one line: in a copy of the tracked files (build-bump/), raise CHAT_PROTOCOL_VERSION by one,
# regenerate the copy's src/generated and corpus fixture as a developer would, and run the unit and Node tests
# there. A test that writes the version as a number of its own fails here. The repository itself is not touched.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
copy=build-bump
model=src-tauri/src/chat/protocol/model.hpp

rm -rf "$copy"
mkdir -p "$copy"
git ls-files -z | xargs -0 tar cf - | tar xf - -C "$copy"
ln -s "$root/node_modules" "$copy/node_modules"
cd "$copy"

old=$(sed -n 's/.*CHAT_PROTOCOL_VERSION = \([0-9][0-9]*\);.*/\1/p' "$model")
if [ -z "$old" ]; then
  echo "check_version_bump: no CHAT_PROTOCOL_VERSION = N; in $model" >&2
  exit 1
fi
new=$((old + 1))
sed -i "s/CHAT_PROTOCOL_VERSION = $old;/CHAT_PROTOCOL_VERSION = $new;/" "$model"

generator=()
if command -v ninja >/dev/null; then generator=(-G Ninja); fi
cmake -S src-tauri -B build "${generator[@]}" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" >/dev/null
./build/export_chat_protocol
./build/tests/write_event_corpus >tests/fixtures/protocol-events.json
if ! grep -q "CHAT_PROTOCOL_VERSION = $new as const" src/generated/chatProtocol.ts; then
  echo "check_version_bump: the regenerated chatProtocol.ts does not say version $new" >&2
  exit 1
fi

(cd build && ctest --output-on-failure -j"$(nproc)")
npx tsc -p tests/tsconfig.json
node --test tests/
echo "check_version_bump: with CHAT_PROTOCOL_VERSION raised from $old to $new, the unit and Node tests pass" >&2
