#!/usr/bin/env bash
# The whole test suite: unit tests, the committed files against the generator, and the real clients.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh --npm --browser
bash scripts/build.sh

echo "==> testing: unit tests (CTest)" >&2
(cd build && ctest --output-on-failure -j"$(nproc)")
echo "==> testing: the committed generated files are current" >&2
./build/export_chat_protocol --check
echo "==> testing: the generated TypeScript compiles (tsc --strict)" >&2
npx tsc -p tests/tsconfig.json
echo "==> testing: schemas and corpus under Ajv, SARIF logs under its multitool, the HTML report in chromium" >&2
node --test tests/
