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
cleanup() {
  local pid
  for pid in "${PIDS[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT

wait_tcp() {
  local port=$1
  for _ in $(seq 100); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  return 1
}

free_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 40000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then echo "$port"; return; fi
  done
}

# start_nginx ROOT: serves ROOT on NGINX_PORT with auth_basic for MEDIA_USER/MEDIA_PASSWORD.
start_nginx() {
  local root=$1
  MEDIA_USER=bench
  MEDIA_PASSWORD=$(od -An -N9 -tx1 /dev/urandom | tr -d ' \n')
  mkdir -p "$WORK/nginx/temp"
  printf '%s:%s\n' "$MEDIA_USER" "$(printf '%s\n' "$MEDIA_PASSWORD" | openssl passwd -apr1 -stdin)" > "$WORK/nginx/htpasswd"
  local user_line=""
  if [ "$(id -u)" -eq 0 ]; then user_line="user $(id -un) $(id -gn);"; fi
  NGINX_PORT=$(free_port)
  cat > "$WORK/nginx/nginx.conf" <<CONF
$user_line
worker_processes 1;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/error.log;
events { worker_connections 256; }
http {
  default_type application/octet-stream;
  log_format bench '\$status \$connection \$request_uri';
  access_log $WORK/nginx/access.log bench;
  keepalive_requests 1000000;
  client_body_temp_path $WORK/nginx/temp/body;
  proxy_temp_path $WORK/nginx/temp/proxy;
  fastcgi_temp_path $WORK/nginx/temp/fastcgi;
  uwsgi_temp_path $WORK/nginx/temp/uwsgi;
  scgi_temp_path $WORK/nginx/temp/scgi;
  server {
    listen 127.0.0.1:$NGINX_PORT;
    root $root;
    auth_basic "bench media";
    auth_basic_user_file $WORK/nginx/htpasswd;
  }
}
CONF
  nginx -p "$WORK/nginx" -e "$WORK/nginx/error.log" -c "$WORK/nginx/nginx.conf" -g 'daemon off;' &
  PIDS+=("$!")
  wait_tcp "$NGINX_PORT" || die "nginx did not start: $(cat "$WORK/nginx/error.log")"
}

# start_distserver MEDIA_URL LIBRARY: DIST_PORT.
start_distserver() {
  "$DISTSERVER" --media-url "$1" --media-name "bench media server" --library "$2" --approve-all --port 0 \
    --log "$WORK/distserver.log" &
  PIDS+=("$!")
  DIST_PORT=""
  for _ in $(seq 100); do
    DIST_PORT=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$WORK/distserver.log" 2>/dev/null | head -n1 || true)
    [ -n "$DIST_PORT" ] && break
    sleep 0.1
  done
  [ -n "$DIST_PORT" ] || die "zelvo-distserver did not start"
}

# write_conf FILE SUPPORT_DIR
write_conf() {
  cat > "$1" <<CONF
[distribution]
host=127.0.0.1
port=$DIST_PORT
[mediaServer]
user=$MEDIA_USER
password=$MEDIA_PASSWORD
[helper]
mode=inprocess
[paths]
supportDir=$2
CONF
  chmod 600 "$1"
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
