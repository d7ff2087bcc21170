#!/usr/bin/env bash
# Events per second of `chat_protocol_lint --quiet` against Node.js with JSON.parse and the compiled Ajv
# validator of chatProtocol.schema.json (bench/ajv_peer.mjs), on one generated corpus.
#
# usage: bench/run.sh [LINES] [RUNS]   (defaults: 120000 lines, best of 3 runs each)
# Builds in build/ and writes the corpus to build/bench/corpus.ndjson.
set -euo pipefail
cd "$(dirname "$0")/.."
lines="${1:-120000}"
runs="${2:-3}"

bash scripts/deps.sh --npm
cmake -S src-tauri -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target chat_protocol_lint bench_corpus_writer >/dev/null

mkdir -p build/bench
corpus=build/bench/corpus.ndjson
./build/bench_corpus_writer "$lines" > "$corpus"
echo "corpus: $lines lines, $(($(wc -c < "$corpus") / 1024 / 1024)) MiB"

# Best wall-clock time of $runs runs in nanoseconds, start-up included, then the summary line and what the
# best run said on standard error.
best_time() {
  local best="" start elapsed summary note=""
  for _ in $(seq "$runs"); do
    start=$(date +%s%N)
    summary=$("$@" 2>build/bench/stderr || true)
    elapsed=$(($(date +%s%N) - start))
    if [ -z "$best" ] || [ "$elapsed" -lt "$best" ]; then
      best=$elapsed
      note=$(cat build/bench/stderr)
    fi
  done
  echo "$best $summary|$note"
}

IFS='|' read -r lint_result _ < <(best_time ./build/chat_protocol_lint --quiet "$corpus")
IFS='|' read -r peer_result peer_loop < <(best_time node bench/ajv_peer.mjs "$corpus")
read -r lint_ns lint_summary <<< "$lint_result"
read -r peer_ns peer_summary <<< "$peer_result"

events=${lint_summary%% events*}
awk -v n="$events" -v lint="$lint_ns" -v peer="$peer_ns" -v ls="$lint_summary" -v ps="$peer_summary" \
  -v loop="$peer_loop" 'BEGIN {
  lint_rate = n / (lint / 1e9); peer_rate = n / (peer / 1e9)
  printf "chat_protocol_lint --quiet  %9.0f events/s  (%s)\n", lint_rate, ls
  printf "node JSON.parse + Ajv       %9.0f events/s  (%s; %s after start-up)\n", peer_rate, ps, loop
  printf "ratio lint/peer             %9.2f\n", lint_rate / peer_rate
}'
