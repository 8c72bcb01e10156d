#!/usr/bin/env bash
# A 2 GiB media file from nginx (auth_basic, loopback) whose transfer is cut at 90 %: (a) within a run, by
# zelvo-delay-proxy closing the connection once; (b) by ending zelvo-update with SIGTERM, and (c) with
# SIGKILL, once the scratch file holds 90 %, and running it again. The witness is nginx's $bytes_sent for
# the file's requests: what was fetched again is their sum less the file's size (limit: 15 % of it).
# Usage: bash bench/resume.sh  (ZELVO_BENCH_RUNS, default 3 here)
source "$(dirname "$0")/common.sh"
RUNS=${ZELVO_BENCH_RUNS:-3}
SIZE=$((2 * 1024 * 1024 * 1024))
CUT=$((SIZE * 9 / 10))
build_release

# The server's tree: one generated record whose media file becomes a sparse 2 GiB file, listed so.
TREE=$WORK/tree
"$SAMPLELIB" --server "$TREE" --records 1 >/dev/null
MEDIA_REL=KH/ASL/Media/Videos/bk0000/bk_ASL_000000.mp4
NAME=$(basename "$MEDIA_REL")
rm -f "$TREE/$MEDIA_REL"
truncate -s "$SIZE" "$TREE/$MEDIA_REL"
LOOKUP=$TREE/KH/ASL/Databases/Lookup.xml
DATE=$(sed -n 's:.*<modDate>\(.*\)</modDate>.*:\1:p' "$LOOKUP")
# The check's text of a size of 2^31 bytes or more reads as the lowest 32-bit number.
HASH=$(printf '%s%s' "$DATE" "-2147483648" | sha256sum | cut -d' ' -f1 | tr a-f A-F)
sed -i -e "s:<fileSize>[0-9]*</fileSize>:<fileSize>$SIZE</fileSize>:" \
  -e "s:<mediaFileHash>[0-9A-F]*</mediaFileHash>:<mediaFileHash>$HASH</mediaFileHash>:" "$LOOKUP"

start_media_server "$TREE"
PROXY_PORT=$(free_port)
PROXY_PID=""
DIST_PID=""

# conf MEDIA_PORT: a distribution server naming the media server at that port, and the deployment
# settings, with a short pause before a retry.
conf() {
  if [ -n "$DIST_PID" ]; then kill -TERM "$DIST_PID" 2>/dev/null || true; wait "$DIST_PID" 2>/dev/null || true; fi
  rm -f "$WORK/distserver.log"
  start_bench_distserver "http://127.0.0.1:$1/" "$TREE"
  DIST_PID=${PIDS[-1]}
  write_settings "$WORK/zelvo.conf" "$WORK/support"
  printf '[timing]\nretryPause=1\n' >> "$WORK/zelvo.conf"
}

stop_proxy() {
  if [ -n "$PROXY_PID" ]; then kill -TERM "$PROXY_PID" 2>/dev/null || true; wait "$PROXY_PID" 2>/dev/null || true; fi
  PROXY_PID=""
}

# refetched: bytes nginx sent for the media file since the log was emptied, less its size.
refetched() { awk -v f="/$MEDIA_REL" -v s="$SIZE" '$3 == f { n += $2 } END { printf "%d", n - s }' "$WORK/nginx/sent.log"; }
requests() { awk -v f="/$MEDIA_REL" '$3 == f { printf "%s%s ", $1, ($4 == "-" ? "" : " " $4) }' "$WORK/nginx/sent.log"; }

fresh() {
  rm -rf "$WORK/lib" "$WORK/support"
  mkdir -p "$WORK/support"
  : > "$WORK/nginx/sent.log"
  sync
}

run_update() {
  "$UPDATE" --config "$WORK/zelvo.conf" --base-dir "$WORK/lib" --system-type KH --language ASL --quiet \
    > "$WORK/update.out" 2> "$WORK/update.err"
}

check_whole() {
  [ "$(stat -c %s "$WORK/lib/$MEDIA_REL" 2>/dev/null)" = "$SIZE" ] || die "$1: the file is not whole: $(tail -5 "$WORK/update.err")"
}

# (a) within a run: a proxy that cuts its first connection to pass the cut mark, once.
within() {
  stop_proxy
  "$PROXY" "$PROXY_PORT" "$NGINX_PORT" 0 3600 --cut-at "$CUT" > "$WORK/proxy.out" &
  PROXY_PID=$!
  PIDS+=("$PROXY_PID")
  wait_tcp "$PROXY_PORT" || die "the cutting proxy did not start"
  fresh
  run_update || die "within a run: zelvo-update failed: $(tail -5 "$WORK/update.err")"
  check_whole "within a run"
  echo "$(refetched) $(requests)" >> "$WORK/within.times"
}

# (b), (c): the process ended at 90 %, then run again.
ended() {
  local signal=$1
  fresh
  "$UPDATE" --config "$WORK/zelvo.conf" --base-dir "$WORK/lib" --system-type KH --language ASL --quiet \
    > "$WORK/update.out" 2> "$WORK/update.err" &
  local pid=$!
  local temp="$WORK/lib/.TempFiles/$NAME"
  while kill -0 "$pid" 2>/dev/null; do
    if [ "$(stat -c %s "$temp" 2>/dev/null || echo 0)" -ge "$CUT" ]; then kill "-$signal" "$pid"; break; fi
    sleep 0.005
  done
  wait "$pid" 2>/dev/null || true
  local kept
  kept=$(stat -c %s "$temp" 2>/dev/null || echo 0)
  run_update || die "after SIG$signal: zelvo-update failed: $(tail -5 "$WORK/update.err")"
  check_whole "after SIG$signal"
  echo "$(refetched) $(requests) kept=$kept" >> "$WORK/$signal.times"
}

conf "$PROXY_PORT"
for _ in $(seq "$RUNS"); do within; done
stop_proxy
conf "$NGINX_PORT"
for _ in $(seq "$RUNS"); do ended TERM; ended KILL; done

echo "machine: $(machine); file $SIZE bytes, cut at $CUT; $RUNS runs each"
echo "| cut | fetched again (median) | share of the file | runs: bytes fetched again, the file's requests (status and Range) |"
echo "|---|---|---|---|"
for kind in within TERM KILL; do
  m=$(median "$WORK/$kind.times" 1)
  label=$kind
  case $kind in within) label="within a run (proxy closes the connection)";; TERM) label="SIGTERM, run again";; KILL) label="SIGKILL, run again";; esac
  awk -v l="$label" -v m="$m" -v s="$SIZE" -v runs="$(awk '{ printf "%s%s", (NR > 1 ? "; " : ""), $0 }' "$WORK/$kind.times")" \
    'BEGIN { printf "| %s | %.1f MiB | %.2f %% | %s |\n", l, m / 1048576, 100 * m / s, runs }'
done
