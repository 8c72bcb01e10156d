#!/usr/bin/env bash
# The rate limit against nginx (auth_basic, loopback): zelvo-update --limit-rate RATE fetches one large
# media file, then four at once (transfers/parallel=4), through zelvo-delay-proxy with no delay, which
# traces the bytes it passes towards the client every 100 ms. From the trace: the highest average over
# any 5 s window (sliding by 100 ms) and the average of the whole transfer, against the limit (the
# highest window may lie at most 5 % above it).
# Usage: bash bench/ratelimit.sh  (RATE=8M, SECONDS_PER_RUN=30, ZELVO_BENCH_RUNS=3)
source "$(dirname "$0")/common.sh"
RUNS=${ZELVO_BENCH_RUNS:-3}
RATE_TEXT=${RATE:-8M}
SECS=${SECONDS_PER_RUN:-30}
case $RATE_TEXT in
  *k) RATE_BYTES=$(( ${RATE_TEXT%k} * 1024 ));;
  *M) RATE_BYTES=$(( ${RATE_TEXT%M} * 1024 * 1024 ));;
  *G) RATE_BYTES=$(( ${RATE_TEXT%G} * 1024 * 1024 * 1024 ));;
  *) RATE_BYTES=$RATE_TEXT;;
esac
build_release

# tree DIR COUNT SIZE: COUNT generated records whose media files are sparse files of SIZE bytes, listed so.
tree() {
  local dir=$1 count=$2 size=$3
  "$SAMPLELIB" --server "$dir" --records "$count" >/dev/null
  local f
  for f in $(cd "$dir" && find KH/ASL/Media -type f); do rm -f "$dir/$f"; truncate -s "$size" "$dir/$f"; done
  local lookup=$dir/KH/ASL/Databases/Lookup.xml
  awk -v size="$size" '
    /<modDate>/ { d = $0; sub(/.*<modDate>/, "", d); sub(/<\/modDate>.*/, "", d) }
    /<fileSize>/ { sub(/<fileSize>[0-9]*</, "<fileSize>" size "<") }
    /<mediaFileHash>/ {
      cmd = "printf %s \"" d size "\" | sha256sum"; cmd | getline h; close(cmd)
      split(h, parts, " "); h = toupper(parts[1])
      sub(/<mediaFileHash>[0-9A-F]*</, "<mediaFileHash>" h "<")
    }
    { print }' "$lookup" > "$lookup.new"
  mv "$lookup.new" "$lookup"
}

# run TRANSFERS LABEL: one update through a fresh tracing proxy; appends "max5s average" to LABEL.times.
run() {
  local transfers=$1 label=$2
  local size=$((RATE_BYTES * SECS / transfers))
  local dir="$WORK/tree-$transfers"
  [ -d "$dir" ] || tree "$dir" "$transfers" "$size"
  stop_pids
  rm -rf "$WORK/nginx"
  start_media_server "$dir"
  local port
  port=$(free_port)
  "$PROXY" "$port" "$NGINX_PORT" 0 3600 --trace "$WORK/trace" > "$WORK/proxy.out" &
  PIDS+=("$!")
  wait_tcp "$port" || die "the proxy did not start"
  rm -f "$WORK/distserver.log"
  start_bench_distserver "http://127.0.0.1:$port/" "$dir"
  write_settings "$WORK/zelvo.conf" "$WORK/support"
  printf '[transfers]\nparallel=%s\n' "$transfers" >> "$WORK/zelvo.conf"
  rm -rf "$WORK/lib" "$WORK/support"
  mkdir -p "$WORK/support"
  timed "$label" "$UPDATE" --config "$WORK/zelvo.conf" --base-dir "$WORK/lib" --system-type KH --language ASL \
    --quiet --limit-rate "$RATE_TEXT"
  # The transfer: from the first 100 ms step with more than a megabyte passed to the last that passed any.
  awk -v rate="$RATE_BYTES" -v total=$((size * transfers)) '
    { t[NR] = $1; b[NR] = $2 }
    END {
      first = 0; last = NR
      for (i = 2; i <= NR; i++) if (!first && b[i] > 1048576) first = i - 1
      while (last > 1 && b[last - 1] == b[last]) last--
      max = 0
      for (i = first; i + 50 <= last; i++) { w = (b[i + 50] - b[i]) / ((t[i + 50] - t[i]) / 1000); if (w > max) max = w }
      avg = (b[last] - b[first]) / ((t[last] - t[first]) / 1000)
      printf "%.4f %.4f %.1f\n", max / rate, avg / rate, (t[last] - t[first]) / 1000
    }' "$WORK/trace" >> "$WORK/$label.windows"
  cp "$WORK/trace" "$CACHE/zelvo-ratelimit-trace-$label"
}

echo "machine: $(machine); limit $RATE_TEXT ($RATE_BYTES bytes/s), about $SECS s a run, $RUNS runs each"
echo "| transfers | highest 5 s average / limit (median, runs) | whole transfer / limit (median) | wall, CPU, peak RSS of zelvo-update (median) |"
echo "|---|---|---|---|"
for transfers in 1 4; do
  for _ in $(seq "$RUNS"); do run "$transfers" "t$transfers"; done
  awk -v n="$transfers" -v m="$(median "$WORK/t$transfers.windows" 1)" -v a="$(median "$WORK/t$transfers.windows" 2)" \
    -v runs="$(cut -d' ' -f1 "$WORK/t$transfers.windows" | paste -sd, -)" \
    -v w="$(median "$WORK/t$transfers.times" 1)" -v c="$(median "$WORK/t$transfers.times" 2)" -v r="$(median "$WORK/t$transfers.times" 3)" \
    'BEGIN { printf "| %d | %.3f (%s) | %.3f | %.1f s, %.2f s, %.0f MiB |\n", n, m, runs, a, w, c, r / 1024 }'
done
