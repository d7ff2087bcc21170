#!/usr/bin/env bash
# Events per second, side by side, on a stream of valid events and on one where most are refused:
# chat_protocol_lint on one thread and on every core, Node.js with JSON.parse and the compiled Ajv validator
# of chatProtocol.schema.json (bench/ajv_peer.mjs), and a floor that only parses each line with simdjson
# (bench/parse_floor.cpp); each stream also as other producers write JSON (bench_corpus_writer reshape: members
# out of key order, a space after `:` and `,`). Times are whole runs, start-up included, best of RUNS. Then sync answers that the
# reader accepts, of a few kB and of several MB a line, checked by the lint on one thread against the floor, in
# MB/s beside the valid events' MB/s. Last, a coherent capture (bench_corpus_writer coherent) checked on one
# thread with and without --coherence, and with it on every core, in both shapes.
#
# usage: bench/run.sh [LINES] [RUNS]   (defaults: 120000 lines a stream, best of 3 runs each)
# Builds in build/ and writes the streams to build/bench/.
set -euo pipefail
cd "$(dirname "$0")/.."
lines="${1:-120000}"
runs="${2:-3}"
cores="$(nproc)"

bash scripts/deps.sh --npm
cmake -S src-tauri -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$cores" --target chat_protocol_lint bench_corpus_writer bench_parse_floor >/dev/null

mkdir -p build/bench
out=build/bench/out

# The best wall-clock seconds of $runs runs of the command, then the first line it printed.
best_time() {
  local best="" start elapsed status
  for _ in $(seq "$runs"); do
    start=$(date +%s%N)
    status=0
    "$@" >"$out" 2>"$out.err" || status=$?
    if [ "$status" -gt 1 ]; then  # 1 is the lint's "some events refused"
      cat "$out.err" >&2
      exit 1
    fi
    elapsed=$(($(date +%s%N) - start))
    if [ -z "$best" ] || [ "$elapsed" -lt "$best" ]; then best=$elapsed; fi
  done
  echo "$(awk -v ns="$best" 'BEGIN { printf "%.4f", ns / 1e9 }') $(head -n 1 "$out")"
}

# MB/s of a stream's bytes checked in the given seconds.
mb_per_s() { awk -v bytes="$(wc -c < "$1")" -v s="$2" 'BEGIN { printf "%.0f", bytes / 1e6 / s }'; }

for kind in valid refused valid-reshaped refused-reshaped; do
  stream=build/bench/$kind.ndjson
  if [ "${kind%-reshaped}" = "$kind" ]; then
    ./build/bench_corpus_writer "$kind" "$lines" > "$stream"
  else
    ./build/bench_corpus_writer reshape < "build/bench/${kind%-reshaped}.ndjson" > "$stream"
  fi
  echo "$kind stream: $lines events, $(($(wc -c < "$stream") / 1024 / 1024)) MiB"
  read -r lint1 lint1_says < <(best_time ./build/chat_protocol_lint --quiet --jobs 1 "$stream")
  read -r lintn lintn_says < <(best_time ./build/chat_protocol_lint --quiet --jobs "$cores" "$stream")
  read -r peer peer_says < <(best_time node bench/ajv_peer.mjs "$stream")
  read -r floor floor_says < <(best_time ./build/bench_parse_floor "$stream")
  awk -v n="$lines" -v cores="$cores" -v lint1="$lint1" -v lintn="$lintn" -v peer="$peer" -v floor="$floor" \
    -v l1="$lint1_says" -v ln="$lintn_says" -v p="$peer_says" -v f="$floor_says" 'BEGIN {
    printf "  %-32s %10.0f events/s  (%s)\n", "chat_protocol_lint --jobs 1", n / lint1, l1
    printf "  %-32s %10.0f events/s  (%s)\n", "chat_protocol_lint --jobs " cores, n / lintn, ln
    printf "  %-32s %10.0f events/s  (%s)\n", "node JSON.parse + Ajv", n / peer, p
    printf "  %-32s %10.0f events/s  (%s)\n", "simdjson parse only (floor)", n / floor, f
    printf "  lint1/peer %.2f   lint%d/lint1 %.2f   lint1 time/floor time %.2f\n", peer / lint1, cores,
      lint1 / lintn, lint1 / floor
  }'
  echo "  chat_protocol_lint --jobs 1: $(mb_per_s "$stream" "$lint1") MB/s"
done

for kind in sync-small sync-large; do
  stream=build/bench/$kind.ndjson
  if [ "$kind" = sync-small ]; then answers=$((lines / 40)); else answers=$((lines / 4000)); fi
  answers=$((answers < 2 ? 2 : answers))
  ./build/bench_corpus_writer "$kind" "$answers" > "$stream"
  echo "$kind stream: $answers sync answers, $(($(wc -c < "$stream") / 1024 / 1024)) MiB"
  read -r lint1 lint1_says < <(best_time ./build/chat_protocol_lint --quiet --jobs 1 --kind sync-result "$stream")
  read -r floor floor_says < <(best_time ./build/bench_parse_floor "$stream")
  echo "  chat_protocol_lint --jobs 1 --kind sync-result: $(mb_per_s "$stream" "$lint1") MB/s  ($lint1_says)"
  echo "  simdjson parse only (floor): $(mb_per_s "$stream" "$floor") MB/s  ($floor_says)"
  awk -v lint1="$lint1" -v floor="$floor" 'BEGIN { printf "  lint1 time/floor time %.2f\n", lint1 / floor }'
done

./build/bench_corpus_writer coherent "$lines" > build/bench/coherent.ndjson
./build/bench_corpus_writer reshape < build/bench/coherent.ndjson > build/bench/coherent-reshaped.ndjson
lint=(./build/chat_protocol_lint --quiet --kind any)
for kind in coherent coherent-reshaped; do
  stream=build/bench/$kind.ndjson
  echo "$kind stream: $lines lines, $(($(wc -c < "$stream") / 1024 / 1024)) MiB"
  read -r plain plain_says < <(best_time "${lint[@]}" --jobs 1 "$stream")
  read -r coherent1 coherent1_says < <(best_time "${lint[@]}" --coherence --jobs 1 "$stream")
  read -r coherentn coherentn_says < <(best_time "${lint[@]}" --coherence --jobs "$cores" "$stream")
  awk -v plain="$plain" -v c1="$coherent1" -v cn="$coherentn" -v cores="$cores" -v p="$plain_says" \
    -v s1="$coherent1_says" -v sn="$coherentn_says" 'BEGIN {
    printf "  %-44s %.3f s  (%s)\n", "chat_protocol_lint --jobs 1", plain, p
    printf "  %-44s %.3f s  (%s)\n", "chat_protocol_lint --coherence --jobs 1", c1, s1
    printf "  %-44s %.3f s  (%s)\n", "chat_protocol_lint --coherence --jobs " cores, cn, sn
    printf "  coherence/plain %.2f   coherence lint%d/lint1 %.2f\n", c1 / plain, cores, c1 / cn
  }'
done
