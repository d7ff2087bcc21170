#!/usr/bin/env bash
# npm run protocol:compat [-- REF [options]]: builds chat_protocol_compat alone, then compares the schema documents
# committed at the git revision REF (default HEAD) with those in src/generated. Options after REF go to the
# program (--format, --fail-on).
set -euo pipefail
cd "$(dirname "$0")/.."
ref=HEAD
if [ $# -gt 0 ] && [[ "$1" != -* ]]; then
  ref=$1
  shift
fi
if ! git rev-parse --quiet --verify "$ref^{commit}" >/dev/null; then
  echo "protocol:compat: no commit $ref in this clone (a shallow clone lacks older commits: git fetch --deepen=1)" >&2
  exit 2
fi
bash scripts/build.sh chat_protocol_compat
old=$(mktemp -d)
trap 'rm -rf "$old"' EXIT
for file in chatProtocol.schema.json chatSync.schema.json; do
  if ! git cat-file -e "$ref:src/generated/$file" 2>/dev/null; then
    echo "protocol:compat: $ref has no src/generated/$file to compare with" >&2
    exit 2
  fi
  git show "$ref:src/generated/$file" >"$old/$file"
done
echo "==> comparing the schema documents of $ref with src/generated" >&2
status=0
./build/chat_protocol_compat "$@" "$old" src/generated || status=$?
exit "$status"
