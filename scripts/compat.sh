#!/usr/bin/env bash
# npm run protocol:compat [-- REF] [-- options]: builds chat_protocol_compat and the generator, checks that
# src/generated is what the tables write now (a stale file would compare as no change), then compares the schema
# documents committed at the git revision REF (default HEAD) with those in src/generated. REF may come anywhere
# among the options, which go to the program (--format, --fail-on, -o/--output).
set -euo pipefail
cd "$(dirname "$0")/.."
complain() {
  echo "protocol:compat: $1; try --help" >&2
  exit 2
}
ref=
help=
options=()
while [ $# -gt 0 ]; do
  case "$1" in
    -h | --help) help=1 ;;
    --format | --fail-on | -o | --output)
      [ $# -ge 2 ] || complain "$1 takes a value"
      options+=("$1" "$2")
      shift
      ;;
    --) ;;
    -?*) options+=("$1") ;;
    *)
      [ -z "$ref" ] || complain "expected one REF, not \"$ref\" and \"$1\""
      ref=$1
      ;;
  esac
  shift
done
bash scripts/build.sh chat_protocol_compat export_chat_protocol
if [ -n "$help" ]; then
  echo "usage: npm run -s protocol:compat -- [REF] [options]"
  echo "Compares the schema documents committed at git revision REF (default HEAD) with those in src/generated,"
  echo "once src/generated is what the tables write now. Options (as chat_protocol_compat takes them):"
  ./build/chat_protocol_compat --help | sed -n '/^  /p'
  echo "Use npm run -s (silent) when the report goes to a file: npm prints a banner on the standard output."
  exit 0
fi
ref=${ref:-HEAD}
if ! git rev-parse --quiet --verify "$ref^{commit}" >/dev/null; then
  if [ "$(git rev-parse --is-shallow-repository)" = true ]; then
    complain "REF $ref is not in this clone, which is shallow (older commits are left out: git fetch --deepen=1)"
  fi
  complain "REF $ref names no commit"
fi
if ! ./build/export_chat_protocol --check >/dev/null; then
  echo "protocol:compat: src/generated does not match the tables; run npm run protocol:generate first" >&2
  exit 2
fi
old=$(mktemp -d)
trap 'rm -rf "$old"' EXIT
for file in chatProtocol.schema.json chatSync.schema.json; do
  if ! git cat-file -e "$ref:src/generated/$file" 2>/dev/null; then
    echo "protocol:compat: REF $ref has no src/generated/$file to compare with" >&2
    exit 2
  fi
  git show "$ref:src/generated/$file" >"$old/$file"
done
echo "==> comparing the schema documents of $ref with src/generated" >&2
status=0
./build/chat_protocol_compat "${options[@]}" -- "$old" src/generated || status=$?
exit "$status"
