#!/usr/bin/env bash
# A plain rebuild re-embeds an edited video catalogue: add a protocol to the catalogue, rebuild build/, and
# the generator must find videoGeneration.ts stale; restore it, rebuild, and every file is current again.
set -euo pipefail
cd "$(dirname "$0")/.."
catalog=src-tauri/src/bin/export_chat_protocol/video_catalog.json
backup=$(mktemp)
cp "$catalog" "$backup"
restore() { cp "$backup" "$catalog" && rm -f "$backup"; }
trap restore EXIT

node -e '
  const fs = require("fs");
  const catalog = JSON.parse(fs.readFileSync(process.argv[1], "utf8"));
  catalog.protocols.rebuild_probe = {};
  fs.writeFileSync(process.argv[1], JSON.stringify(catalog, null, 2) + "\n");
' "$catalog"
cmake --build build --target export_chat_protocol >/dev/null
status=0
message=$(./build/export_chat_protocol --check 2>&1) || status=$?
if [ "$status" -ne 1 ] || [[ "$message" != *"videoGeneration.ts is stale"* ]]; then
  echo "check_catalog_rebuild: the edited catalogue was not embedded by a plain rebuild (status $status: $message)" >&2
  exit 1
fi

restore
trap - EXIT
cmake --build build --target export_chat_protocol >/dev/null
./build/export_chat_protocol --check
echo "check_catalog_rebuild: an edited catalogue is embedded by a plain rebuild" >&2
