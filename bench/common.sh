# Shared parts of the whole-process benchmarks: the Release build, nginx with auth_basic, zelvo-distserver,
# the deployment settings, timing of whole processes and medians. Sourced by bench/*.sh.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${ZELVO_BENCH_BUILD:-$ROOT/build-bench}
CACHE=${ZELVO_BENCH_DIR:-${TMPDIR:-/tmp}}
RUNS=${ZELVO_BENCH_RUNS:-5}

die() { echo "bench: $*" >&2; exit 1; }

build_release() {
  bash "$ROOT/scripts/setup.sh"
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DZELVO_BENCH=ON -DZELVO_TESTS=OFF >/dev/null
  cmake --build "$BUILD" -j "${ZELVO_JOBS:-6}" --target zelvo-update zelvo-distserver zelvo-samplelib \
    zelvo-plain-check zelvo-delay-proxy >/dev/null
  UPDATE=$BUILD/src/cli/zelvo-update
  DISTSERVER=$BUILD/src/distserver/zelvo-distserver
  SAMPLELIB=$BUILD/tools/samplelib/zelvo-samplelib
  PLAIN=$BUILD/bench/zelvo-plain-check
  PROXY=$BUILD/bench/zelvo-delay-proxy
}

WORK=$(mktemp -d "${TMPDIR:-/tmp}/zelvo-bench.XXXXXX")
PIDS=()
# shellcheck source=../scripts/lib/servers.sh
source "$ROOT/scripts/lib/servers.sh"
cleanup() {
  stop_pids
  rm -rf "$WORK"
}
trap cleanup EXIT

# start_media_server ROOT: nginx with auth_basic on ROOT (NGINX_PORT, MEDIA_USER, MEDIA_PASSWORD), its access
# log "STATUS CONNECTION TARGET PROTOCOL"; over TLS with HTTP/2 when NGINX_TLS=1 (MEDIA_CA).
start_media_server() {
  MEDIA_USER=bench
  # A second access log with the bytes sent and the range asked for, per request: the resume benchmark's witness.
  start_nginx "$1" "bench media" '$status $connection $request_uri $server_protocol' "  keepalive_requests 1000000;
  log_format sent '\$status \$bytes_sent \$request_uri \$http_range';
  access_log $WORK/nginx/sent.log sent;" ||
    die "nginx did not start: $(cat "$WORK/nginx/error.log" 2>/dev/null)"
}

# start_bench_distserver MEDIA_URL LIBRARY: DIST_PORT.
start_bench_distserver() {
  # One address runs the bench's many updates one after another: no limit per source.
  DIST_OPTIONS="--source-rate 0" start_distserver "$DISTSERVER" "$WORK/distserver.log" "$1" "bench media server" "$2" || die "zelvo-distserver did not start"
}

# timed NAME CMD...: runs CMD, appends "wall user+sys maxrss_kib" to $WORK/NAME.times; fails loudly.
timed() {
  local name=$1; shift
  local out="$WORK/$name.last"
  if ! /usr/bin/time -f '%e %U %S %M' -o "$out.time" "$@" > "$out.stdout" 2> "$out.stderr"; then
    tail -n 20 "$out.stderr" >&2
    die "$name failed: $*"
  fi
  awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' "$out.time" >> "$WORK/$name.times"
}

# median FILE COLUMN
median() {
  sort -g -k"$2","$2" "$1" | awk -v c="$2" '{ v[NR] = $c } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

machine() {
  echo "$(date -u +%Y-%m-%d), $(sed -n 's/^model name[^:]*: //p' /proc/cpuinfo | head -n1), $(nproc) cores, $(free -g | awk '/^Mem:/ { print $2 }') GiB, load $(cut -d' ' -f1 /proc/loadavg)"
}

# server_tree N: a media server's tree of N generated records, made once and kept for later runs.
server_tree() {
  local dir="$CACHE/zelvo-bench-server-$1"
  if [ ! -f "$dir/complete" ]; then
    rm -rf "$dir"
    "$SAMPLELIB" --server "$dir" --records "$1" >/dev/null
    touch "$dir/complete"
  fi
  echo "$dir"
}
