#!/usr/bin/env bash
# The first fill of a library of small files from nginx on loopback (auth_basic): zelvo-update, the whole
# process from check-in to the confirming check, against curl fetching the same marker and media files with
# the credential (-K with a URL list). Interleaved runs, medians.
# Usage: bash bench/fill.sh [MODE]   (ZELVO_BENCH_RUNS=5, FILL_RECORDS=10000, DELAY_RECORDS=300,
#                                      PARALLEL_RECORDS=1000, PARALLEL_COUNTS="1 4 8", PARALLEL_PINNED=1,
#                                      PARALLEL_CURL_N=1 (empty: curl over 2N connections only),
#                                      DELAY_MS=20, CURL_RECORDS="1000", CURL_COUNTS="4 8", H2_MAX=32,
#                                      CURL_PINNED=1)
#   loopback  FILL_RECORDS records on loopback, all cores and pinned to two (taskset -c 0,1), one connection
#   proxy     DELAY_RECORDS records through zelvo-delay-proxy holding every chunk DELAY_MS each way, all
#             cores and pinned, one transfer against curl over one connection
#   parallel  PARALLEL_RECORDS records through the proxy: transfers/parallel N (PARALLEL_COUNTS) against curl
#             --parallel --parallel-max N and 2N (1: curl over one connection), all cores and pinned
#   curl      curl's side of the parallel comparisons through the proxy, for each of CURL_RECORDS records:
#             curl --parallel --parallel-max N and 2N (the connections of N transfers sending a record's two
#             requests at once) for N in CURL_COUNTS, all cores and (unless CURL_PINNED is empty) pinned
#   h2        nginx over TLS with HTTP/2 (a test authority made here) through the proxy, for each of
#             CURL_RECORDS records: zelvo-update with transfers/parallel H2_MAX (the authority as
#             [network] caFile) against curl --parallel --http2 --parallel-max H2_MAX, all cores and
#             pinned (CURL_PINNED as above)
#   perf      one zelvo-update fill of FILL_RECORDS records under perf record; the top of the report
#   strace    one zelvo-update fill of FILL_RECORDS records under strace -f -c: the system calls, and per file
#             (FILL_STRACE_LOG=FILE: the whole trace into FILE instead, with -f -y -tt)
#   ab        FILL_RECORDS records on loopback, all cores and pinned: this build's zelvo-update against the
#             one FILL_OTHER names (a copy of another build's program) and curl, interleaved
#   all       (the default) loopback, proxy and parallel
source "$(dirname "$0")/common.sh"
MODE=${1:-all}
RECORDS=${FILL_RECORDS:-10000}
DELAY_RECORDS=${DELAY_RECORDS:-300}
PARALLEL_RECORDS=${PARALLEL_RECORDS:-1000}
# The transfers compared (1 = one connection against curl over one), and whether also pinned to two cores.
PARALLEL_COUNTS=${PARALLEL_COUNTS:-1 4 8}
PARALLEL_PINNED=${PARALLEL_PINNED-1}
# Whether curl over N connections runs too (each of N transfers opens two: 2N is the like-for-like peer).
PARALLEL_CURL_N=${PARALLEL_CURL_N-1}
DELAY_MS=${DELAY_MS:-20}
CURL_RECORDS=${CURL_RECORDS:-1000}
CURL_COUNTS=${CURL_COUNTS:-4 8}
H2_MAX=${H2_MAX:-32}
CURL_PINNED=${CURL_PINNED-1}
case "$MODE" in loopback|proxy|parallel|curl|h2|perf|strace|ab|all) ;; *) die "unknown mode $MODE (loopback, proxy, parallel, curl, h2, perf, strace, ab, all)" ;; esac
if [ "$MODE" = ab ]; then [ -x "${FILL_OTHER:-}" ] || die "ab needs FILL_OTHER, another build's zelvo-update"; fi
build_release

# curl_list TREE PORT FILE OUTDIR [SCHEME]: every marker and media file of the tree, marker first per record;
# over https trusting MEDIA_CA.
curl_list() {
  local tree=$1 port=$2 file=$3 out=$4 scheme=${5:-http}
  {
    printf 'user = "%s:%s"\ncreate-dirs\nfail\nsilent\nshow-error\n' "$MEDIA_USER" "$MEDIA_PASSWORD"
    if [ "$scheme" = https ]; then printf 'cacert = "%s"\n' "$MEDIA_CA"; fi
    (cd "$tree" && find KH/ASL/Media -type f | sort) | while read -r media; do
      rel=${media#KH/ASL/Media/}
      marker="KH/ASL/Databases/MarkerFiles/${rel%.*}.xml"
      printf 'url = "%s://127.0.0.1:%s/%s"\noutput = "%s/%s"\n' "$scheme" "$port" "$marker" "$out" "$marker"
      printf 'url = "%s://127.0.0.1:%s/%s"\noutput = "%s/%s"\n' "$scheme" "$port" "$media" "$out" "$media"
    done
  } > "$file"
}

# serve TREE DELAY_MS [SCHEME]: nginx on the tree (over TLS with HTTP/2 when SCHEME is https), with the
# delaying proxy in front unless DELAY_MS is 0, and a distribution server naming it; the previous servers
# stop first. MEDIA_PORT is where clients connect; MEDIA_CA the authority an https server's clients trust.
serve() {
  local scheme=${3:-http}
  stop_pids
  rm -rf "$WORK/nginx"
  if [ "$scheme" = https ]; then NGINX_TLS=1 start_media_server "$1"; else NGINX_TLS=0 start_media_server "$1"; fi
  MEDIA_PORT=$NGINX_PORT
  if [ "$2" != 0 ]; then
    "$PROXY" 0 "$NGINX_PORT" "$2" 3600 > "$WORK/proxy.out" &
    PIDS+=("$!")
    for _ in $(seq 50); do [ -s "$WORK/proxy.out" ] && break; sleep 0.1; done
    MEDIA_PORT=$(sed -n 's/.*127\.0\.0\.1:\([0-9]*\).*/\1/p' "$WORK/proxy.out")
    [ -n "$MEDIA_PORT" ] || die "the proxy did not start"
  fi
  rm -f "$WORK/distserver.log"
  start_bench_distserver "$scheme://127.0.0.1:$MEDIA_PORT/" "$1"
  write_settings "$WORK/zelvo.conf" "$WORK/support"
  for n in 1 4 8; do
    cp "$WORK/zelvo.conf" "$WORK/zelvo-$n.conf"
    printf '[transfers]\nparallel=%s\n' "$n" >> "$WORK/zelvo-$n.conf"
  done
  if [ "$scheme" = https ]; then
    cp "$WORK/zelvo.conf" "$WORK/zelvo-h2.conf"
    printf '[network]\ncaFile=%s\n[transfers]\nparallel=%s\n' "$MEDIA_CA" "$H2_MAX" >> "$WORK/zelvo-h2.conf"
  fi
  curl_list "$1" "$MEDIA_PORT" "$WORK/curl.list" "$WORK/curl-out" "$scheme"
}

# one_round LABEL PREFIX -- WHO...: one run of each WHO in random order, each into an empty library. WHO is
# zelvo (one transfer), other (FILL_OTHER, one transfer), zelvoN (transfers/parallel N), zelvoh2 (over https, transfers/parallel H2_MAX), curl (one connection), curlN (--parallel-max N) or
# curlh2N (--parallel --http2 --parallel-max N).
one_round() {
  local label=$1 prefix=() who
  shift
  while [ "$1" != -- ]; do prefix+=("$1"); shift; done
  shift
  local order
  mapfile -t order < <(printf '%s\n' "$@" | shuf)
  for who in "${order[@]}"; do
    rm -rf "$WORK/lib" "$WORK/support" "$WORK/curl-out"
    mkdir -p "$WORK/support" "$WORK/curl-out"
    sync
    case "$who" in
      zelvo) timed "$label-$who" "${prefix[@]}" "$UPDATE" --config "$WORK/zelvo.conf" --base-dir "$WORK/lib" \
        --system-type KH --language ASL --quiet ;;
      other) timed "$label-$who" "${prefix[@]}" "$FILL_OTHER" --config "$WORK/zelvo.conf" --base-dir "$WORK/lib" \
        --system-type KH --language ASL --quiet ;;
      zelvo*) timed "$label-$who" "${prefix[@]}" "$UPDATE" --config "$WORK/zelvo-${who#zelvo}.conf" \
        --base-dir "$WORK/lib" --system-type KH --language ASL --quiet ;;
      curl) timed "$label-$who" "${prefix[@]}" curl -K "$WORK/curl.list" ;;
      curlh2*) timed "$label-$who" "${prefix[@]}" curl --parallel --http2 --parallel-max "${who#curlh2}" -K "$WORK/curl.list" ;;
      curl*) timed "$label-$who" "${prefix[@]}" curl --parallel --parallel-max "${who#curl}" -K "$WORK/curl.list" ;;
    esac
    local got
    if [ "${who#zelvo}" != "$who" ] || [ "$who" = other ]; then
      got=$(find "$WORK/lib/KH/ASL/Media" -type f | wc -l)
      [ "$got" -eq "$FILES" ] || die "$who fetched $got of $FILES media files"
    else
      got=$(find "$WORK/curl-out" -type f | wc -l)
      [ "$got" -eq $((2 * FILES)) ] || die "$who fetched $got of $((2 * FILES)) files"
    fi
  done
}

# report LABEL FILES ZELVO CURL: one row of medians, zelvo-update (ZELVO runs) against curl (CURL runs).
report() {
  local label=$1 files=$2 zelvo=$3 curl=$4
  local zw zc zr cw cc
  zw=$(median "$WORK/$label-$zelvo.times" 1); zc=$(median "$WORK/$label-$zelvo.times" 2); zr=$(median "$WORK/$label-$zelvo.times" 3)
  cw=$(median "$WORK/$label-$curl.times" 1); cc=$(median "$WORK/$label-$curl.times" 2)
  awk -v l="$label" -v z="$zelvo" -v c="$curl" -v f="$files" -v zw="$zw" -v zc="$zc" -v zr="$zr" -v cw="$cw" -v cc="$cc" 'BEGIN {
    printf "| %s | %s: %.2f s, %.0f files/s, CPU %.2f s (%.3f ms/file), %.0f MiB | %s: %.2f s, %.0f files/s, CPU %.2f s (%.3f ms/file) | %.2f | %.2f | %.2f |\n",
      l, z, zw, f / zw, zc, 1000 * zc / f, zr / 1024, c, cw, f / cw, cc, 1000 * cc / f, (f / zw) / (f / cw), zc / (cc > 0 ? cc : 0.01), zw / cw }'
}

# report_curl LABEL RECORDS CURL: one row of medians of curl alone (RECORDS records, twice as many files).
report_curl() {
  local label=$1 files=$(($2 * 2)) curl=$3
  local cw cc cr
  cw=$(median "$WORK/$label-$curl.times" 1); cc=$(median "$WORK/$label-$curl.times" 2); cr=$(median "$WORK/$label-$curl.times" 3)
  awk -v l="$label" -v c="$curl" -v f="$files" -v cw="$cw" -v cc="$cc" -v cr="$cr" -v all="$(cut -d' ' -f1 "$WORK/$label-$curl.times" | tr '\n' ' ')" 'BEGIN {
    printf "| %s | %s | %.2f s (runs: %s) | %.0f | %.2f s (%.3f ms/file) | %.0f MiB |\n", l, c, cw, all, f / cw, cc, 1000 * cc / f, cr / 1024 }'
}

statuses() { awk '{ n[$1]++; c[$2] = 1; p[$4]++ } END { for (s in n) printf "%s: %d, ", s, n[s]; for (s in p) printf "%s: %d, ", s, p[s]; printf "connections: %d", length(c) }' "$WORK/nginx/access.log"; }

header() {
  echo "machine: $(machine); $RUNS interleaved runs each, medians; $(uptime | sed 's/.*load/load/')"
  echo "| run | zelvo-update | curl | files/s ratio | CPU ratio | time ratio |"
  echo "|---|---|---|---|---|---|"
}

if [ "$MODE" = perf ]; then
  command -v perf >/dev/null || die "perf is missing (Debian's linux-perf)"
  FILES=$RECORDS
  serve "$(server_tree "$RECORDS")" 0
  rm -rf "$WORK/lib" "$WORK/support"; mkdir -p "$WORK/support"
  data="$CACHE/zelvo-fill-perf.data"
  /usr/bin/time -f 'zelvo-update under perf: %e s wall, %U s user, %S s system' \
    perf record -q -F "${FILL_PERF_FREQ:-2000}" --call-graph "${FILL_PERF_CALLS:-fp}" -o "$data" -- "$UPDATE" --config "$WORK/zelvo.conf" --base-dir "$WORK/lib" \
    --system-type KH --language ASL --quiet > /dev/null 2> "$WORK/perf.stderr" || die "$(tail -n 5 "$WORK/perf.stderr")"
  tail -n 1 "$WORK/perf.stderr"
  echo "--- samples by thread:"
  perf report -i "$data" --no-children --sort comm --stdio -g none 2>/dev/null | grep '%' | head -n 8
  echo "--- by library:"
  perf report -i "$data" --no-children --sort dso --stdio -g none 2>/dev/null | grep '%' | head -n 12
  echo "--- by function (self):"
  perf report -i "$data" --no-children --sort dso,symbol --stdio -g none 2>/dev/null | grep '%' | head -n 40
  echo "--- by function with what it calls (the program's own and Qt's network and I/O):"
  perf report -i "$data" --children --sort symbol --stdio -g none 2>/dev/null | grep '%' \
    | grep -E 'Downloader|UpdateMediaWinCon|UpdateRunner|Log|QHttp|QNetwork|QFile|QSaveFile|Helper|NuvekHelper|MediaFileRep|Marker|main|exec|Q[A-Za-z]*Event' | head -n 40
  echo "(perf data kept in $data)"
  exit 0
fi

if [ "$MODE" = strace ]; then
  command -v strace >/dev/null || die "strace is missing"
  FILES=$RECORDS
  serve "$(server_tree "$RECORDS")" 0
  rm -rf "$WORK/lib" "$WORK/support"; mkdir -p "$WORK/support"
  if [ -n "${FILL_STRACE_LOG:-}" ]; then
    strace -f -y -tt -o "$FILL_STRACE_LOG" "$UPDATE" --config "$WORK/zelvo.conf" --base-dir "$WORK/lib" \
      --system-type KH --language ASL --quiet > /dev/null 2> "$WORK/strace.stderr" || die "$(tail -n 5 "$WORK/strace.stderr")"
    echo "the trace is in $FILL_STRACE_LOG"
    exit 0
  fi
  strace -f -c -o "$WORK/strace.out" "$UPDATE" --config "$WORK/zelvo.conf" --base-dir "$WORK/lib" \
    --system-type KH --language ASL --quiet > /dev/null 2> "$WORK/strace.stderr" || die "$(tail -n 5 "$WORK/strace.stderr")"
  head -n 40 "$WORK/strace.out"
  awk -v f="$((2 * RECORDS))" '$NF == "total" { printf "%d calls for %d files: %.1f a file\n", $4, f, $4 / f }' "$WORK/strace.out"
  exit 0
fi

# zelvo-update against curl over one connection, on all cores and pinned to two: records from a tree served
# with the delay (ms each way; 0: no proxy).
against_curl() {
  local what=$1 records=$2 delay=$3 pin label
  FILES=$records
  serve "$(server_tree "$records")" "$delay"
  for pin in "" "taskset -c 0,1"; do
    label="$what${pin:+, pinned 0,1}, $records records"
    # shellcheck disable=SC2086
    for _ in $(seq "$RUNS"); do one_round "$label" $pin -- zelvo curl; done
    report "$label" "$records" zelvo curl
  done
}

# curl_side WHAT SCHEME WHO...: curl alone through the proxy on each of CURL_RECORDS records, all cores and
# pinned; the program's own runs join WHO.
curl_side() {
  local what=$1 scheme=$2 records pin label who
  shift 2
  for records in $CURL_RECORDS; do
    FILES=$records
    serve "$(server_tree "$records")" "$DELAY_MS" "$scheme"
    for pin in "" ${CURL_PINNED:+"taskset -c 0,1"}; do
      label="$what ${DELAY_MS} ms${pin:+, pinned 0,1}, $records records"
      # shellcheck disable=SC2086
      for _ in $(seq "$RUNS"); do one_round "$label" $pin -- "$@"; done
      for who in "$@"; do report_curl "$label" "$records" "$who"; done
    done
    echo "nginx replies of these runs: $(statuses)"
  done
}

if [ "$MODE" = curl ] || [ "$MODE" = h2 ]; then
  echo "machine: $(machine); $RUNS interleaved runs each, medians; $(uptime | sed 's/.*load/load/')"
  echo "| run | curl | wall (median) | files/s | CPU | peak RSS |"
  echo "|---|---|---|---|---|---|"
  if [ "$MODE" = curl ]; then
    who=()
    for n in $CURL_COUNTS; do who+=("curl$n" "curl$((2 * n))"); done
    mapfile -t who < <(printf '%s\n' "${who[@]}" | sort -u -V)
    curl_side "http nginx, proxy" http "${who[@]}"
  else
    curl_side "https h2 nginx, proxy" https zelvoh2 "curlh2$H2_MAX"
    echo "| run | zelvo-update | curl | files/s ratio | CPU ratio | time ratio |"
    echo "|---|---|---|---|---|---|"
    for records in $CURL_RECORDS; do
      for pin in "" ${CURL_PINNED:+", pinned 0,1"}; do
        report "https h2 nginx, proxy ${DELAY_MS} ms$pin, $records records" "$records" zelvoh2 "curlh2$H2_MAX"
      done
    done
  fi
  exit 0
fi

header
if [ "$MODE" = ab ]; then
  FILES=$RECORDS
  serve "$(server_tree "$RECORDS")" 0
  for pin in "" "taskset -c 0,1"; do
    label="loopback${pin:+, pinned 0,1}, $RECORDS records"
    # shellcheck disable=SC2086
    for _ in $(seq "$RUNS"); do one_round "$label" $pin -- zelvo other curl; done
    report "$label" "$RECORDS" zelvo curl
    report "$label" "$RECORDS" other curl
  done
fi
if [ "$MODE" = loopback ] || [ "$MODE" = all ]; then
  against_curl loopback "$RECORDS" 0
  echo "nginx replies of these runs by status: $(statuses)"
fi
if [ "$MODE" = proxy ] || [ "$MODE" = all ]; then
  against_curl "proxy ${DELAY_MS} ms" "$DELAY_RECORDS" "$DELAY_MS"
  echo "nginx replies of the proxied runs by status: $(statuses)"
fi
if [ "$MODE" = parallel ] || [ "$MODE" = all ]; then
  FILES=$PARALLEL_RECORDS
  serve "$(server_tree "$PARALLEL_RECORDS")" "$DELAY_MS"
  for pin in "" ${PARALLEL_PINNED:+"taskset -c 0,1"}; do
    label="proxy ${DELAY_MS} ms${pin:+, pinned 0,1}, $PARALLEL_RECORDS records"
    # shellcheck disable=SC2086
    who=()
    for n in $PARALLEL_COUNTS; do
      if [ "$n" = 1 ]; then who+=(zelvo1 curl); else
        who+=("zelvo$n" "curl$((2 * n))")
        [ -n "$PARALLEL_CURL_N" ] && who+=("curl$n")
      fi
    done
    mapfile -t who < <(printf '%s\n' "${who[@]}" | sort -u -V)
    for _ in $(seq "$RUNS"); do one_round "$label" $pin -- "${who[@]}"; done
    for n in $PARALLEL_COUNTS; do
      if [ "$n" = 1 ]; then report "$label" "$PARALLEL_RECORDS" zelvo1 curl; else
        [ -n "$PARALLEL_CURL_N" ] && report "$label" "$PARALLEL_RECORDS" "zelvo$n" "curl$n"
        report "$label" "$PARALLEL_RECORDS" "zelvo$n" "curl$((2 * n))"
      fi
    done
  done
  echo "nginx replies of the parallel runs by status: $(statuses)"
fi
