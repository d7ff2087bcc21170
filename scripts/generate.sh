#!/usr/bin/env bash
# npm run protocol:generate / protocol:check: builds the generator alone, then runs it with the given arguments.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh export_chat_protocol
exec ./build/export_chat_protocol "$@"
