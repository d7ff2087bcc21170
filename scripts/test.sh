#!/usr/bin/env bash
# The whole test suite: unit tests, the committed files against the generator, and the real clients.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh --npm
bash scripts/build.sh

(cd build && ctest --output-on-failure -j"$(nproc)")
./build/export_chat_protocol --check
npx tsc -p tests/tsconfig.json
node --test tests/
