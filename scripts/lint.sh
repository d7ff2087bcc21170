#!/usr/bin/env bash
# npm run protocol:lint [-- ARG...]: builds chat_protocol_lint when needed, then runs it with the arguments in the
# directory that npm was started from (npm runs scripts from the package's root and says where it started in
# INIT_CWD), so that files are named as there.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
(cd "$root" && bash scripts/build.sh chat_protocol_lint)
cd "${INIT_CWD:-$PWD}"
exec "$root/build/chat_protocol_lint" "$@"
