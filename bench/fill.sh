#!/usr/bin/env bash
# The first fill of a library of small files from nginx on loopback (auth_basic): zelvo-update, the whole
# process from check-in to the confirming check, against curl fetching the same marker and media files over
# one connection with the credential (-K with a URL list). Interleaved runs on all cores, then pinned to two
# (taskset -c 0,1); then both through a proxy that holds every chunk 20 ms in each direction.
# Usage: bash bench/fill.sh  (ZELVO_BENCH_RUNS, FILL_RECORDS=10000, DELAY_RECORDS=300, DELAY_MS=20)
source "$(dirname "$0")/common.sh"
RECORDS=${FILL_RECORDS:-10000}
DELAY_RECORDS=${DELAY_RECORDS:-300}
DELAY_MS=${DELAY_MS:-20}
build_release

# server_tree N: a media server's tree of N generated records, made once.
server_tree() {
  local dir="$CACHE/zelvo-bench-server-$1"
  if [ ! -f "$dir/complete" ]; then
    rm -rf "$dir"
    "$SAMPLELIB" --server "$dir" --records "$1" >/dev/null
    touch "$dir/complete"
  fi
  echo "$dir"
}

# curl_list TREE PORT FILE OUTDIR: every marker and media file of the tree, marker first per record.
curl_list() {
  local tree=$1 port=$2 file=$3 out=$4
  {
    printf 'user = "%s:%s"\ncreate-dirs\nfail\nsilent\nshow-error\n' "$MEDIA_USER" "$MEDIA_PASSWORD"
    (cd "$tree" && find KH/ASL/Media -type f | sort) | while read -r media; do
      rel=${media#KH/ASL/Media/}
      marker="KH/ASL/Databases/MarkerFiles/${rel%.*}.xml"
      printf 'url = "http://127.0.0.1:%s/%s"\noutput = "%s/%s"\n' "$port" "$marker" "$out" "$marker"
      printf 'url = "http://127.0.0.1:%s/%s"\noutput = "%s/%s"\n' "$port" "$media" "$out" "$media"
    done
  } > "$file"
}

# serve TREE DELAY_MS: nginx on the tree, with the delaying proxy in front unless DELAY_MS is 0, and a
# distribution server naming it; the previous servers stop first. MEDIA_PORT is where clients connect.
serve() {
  local pid
  for pid in "${PIDS[@]}"; do kill -TERM "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  PIDS=()
  rm -rf "$WORK/nginx"
  start_nginx "$1"
  MEDIA_PORT=$NGINX_PORT
  if [ "$2" != 0 ]; then
    "$PROXY" 0 "$NGINX_PORT" "$2" 3600 > "$WORK/proxy.out" &
    PIDS+=("$!")
    for _ in $(seq 50); do [ -s "$WORK/proxy.out" ] && break; sleep 0.1; done
    MEDIA_PORT=$(sed -n 's/.*127\.0\.0\.1:\([0-9]*\).*/\1/p' "$WORK/proxy.out")
    [ -n "$MEDIA_PORT" ] || die "the proxy did not start"
  fi
  rm -f "$WORK/distserver.log"
  start_distserver "http://127.0.0.1:$MEDIA_PORT/" "$1"
  write_conf "$WORK/zelvo.conf" "$WORK/support"
  curl_list "$1" "$MEDIA_PORT" "$WORK/curl.list" "$WORK/curl-out"
}

# one_pair LABEL [PREFIX...]: one run of each, in random order, each into an empty library.
one_pair() {
  local label=$1; shift
  local order=(zelvo curl)
  if [ $((RANDOM % 2)) -eq 1 ]; then order=(curl zelvo); fi
  for who in "${order[@]}"; do
    rm -rf "$WORK/lib" "$WORK/support" "$WORK/curl-out"
    mkdir -p "$WORK/support" "$WORK/curl-out"
    sync
    if [ "$who" = zelvo ]; then
      timed "$label-zelvo" "$@" "$UPDATE" --config "$WORK/zelvo.conf" --base-dir "$WORK/lib" --system-type KH \
        --language ASL --quiet
    else
      timed "$label-curl" "$@" curl -K "$WORK/curl.list"
    fi
  done
}

report() {
  local label=$1 files=$2
  local zw zc zr cw cc
  zw=$(median "$WORK/$label-zelvo.times" 1); zc=$(median "$WORK/$label-zelvo.times" 2); zr=$(median "$WORK/$label-zelvo.times" 3)
  cw=$(median "$WORK/$label-curl.times" 1); cc=$(median "$WORK/$label-curl.times" 2)
  awk -v l="$label" -v f="$files" -v zw="$zw" -v zc="$zc" -v zr="$zr" -v cw="$cw" -v cc="$cc" 'BEGIN {
    printf "| %s | %.2f s, %.0f files/s, CPU %.2f s (%.3f ms/file), %.0f MiB | %.2f s, %.0f files/s, CPU %.2f s (%.3f ms/file) | %.2f | %.2f | %.2f |\n",
      l, zw, f / zw, zc, 1000 * zc / f, zr / 1024, cw, f / cw, cc, 1000 * cc / f, (f / zw) / (f / cw), zc / (cc > 0 ? cc : 0.01), zw / cw }'
}

statuses() { awk '{ n[$1]++; c[$2] = 1 } END { for (s in n) printf "%s: %d, ", s, n[s]; printf "connections: %d", length(c) }' "$WORK/nginx/access.log"; }

echo "machine: $(machine); $RUNS interleaved runs each, medians"
echo "| run | zelvo-update | curl -K | files/s ratio | CPU ratio | time ratio |"
echo "|---|---|---|---|---|---|"
serve "$(server_tree "$RECORDS")" 0
for _ in $(seq "$RUNS"); do one_pair "loopback, $RECORDS records"; done
report "loopback, $RECORDS records" "$RECORDS"
for _ in $(seq "$RUNS"); do one_pair "pinned 0,1, $RECORDS records" taskset -c 0,1; done
report "pinned 0,1, $RECORDS records" "$RECORDS"
echo "nginx replies of these runs by status: $(statuses)"
serve "$(server_tree "$DELAY_RECORDS")" "$DELAY_MS"
for _ in $(seq "$RUNS"); do one_pair "proxy ${DELAY_MS} ms, $DELAY_RECORDS records"; done
report "proxy ${DELAY_MS} ms, $DELAY_RECORDS records" "$DELAY_RECORDS"
echo "nginx replies of the proxied runs by status: $(statuses)"
