#!/usr/bin/env bash
# A second installation's first fill with a hall mirror, against the same fill from the volunteer alone:
# the volunteer is nginx behind zelvo-delay-proxy (DELAY_MS each way, a distant server), the mirror is
# nginx on loopback with the shipped site (packaging/nginx/zelvo-mirror.conf, only its paths and port
# changed) serving a library that zelvo-update filled from the volunteer. Whole processes, interleaved
# runs, medians, on all cores and pinned to two (taskset -c 0,1).
# Usage: bash bench/mirror.sh [perf]   (ZELVO_BENCH_RUNS=3, MIRROR_RECORDS=10000, DELAY_MS=20, MIRROR_PARALLEL=8,
#                                MIRROR_MISSING=10 (percent of the media files the partial mirror lacks),
#                                MIRROR_PINNED=1)
#   alone    zelvo-update from the volunteer alone
#   mirror   the same with --mirror: the whole library on the mirror
#   partial  the same with a mirror that lacks every (100 / MIRROR_MISSING)th media file
# With "perf": one fill from the whole mirror under perf record, and the top of its report.
source "$(dirname "$0")/common.sh"
RECORDS=${MIRROR_RECORDS:-10000}
DELAY_MS=${DELAY_MS:-20}
PARALLEL=${MIRROR_PARALLEL:-8}
MISSING=${MIRROR_MISSING:-10}
PINNED=${MIRROR_PINNED-1}
[ "$MISSING" -gt 0 ] && [ "$MISSING" -le 100 ] || die "MIRROR_MISSING must be 1 to 100"
build_release

tree=$(server_tree "$RECORDS")

# The volunteer: nginx with the delaying proxy in front, and a distribution server naming the proxy.
start_media_server "$tree"
"$PROXY" 0 "$NGINX_PORT" "$DELAY_MS" 7200 > "$WORK/proxy.out" &
PIDS+=("$!")
for _ in $(seq 50); do [ -s "$WORK/proxy.out" ] && break; sleep 0.1; done
VOLUNTEER_PORT=$(sed -n 's/.*127\.0\.0\.1:\([0-9]*\).*/\1/p' "$WORK/proxy.out")
[ -n "$VOLUNTEER_PORT" ] || die "the proxy did not start"
start_bench_distserver "http://127.0.0.1:$VOLUNTEER_PORT/" "$tree"
write_settings "$WORK/zelvo.conf" "$WORK/support"
printf '[transfers]\nparallel=%s\n' "$PARALLEL" >> "$WORK/zelvo.conf"
MIRROR_PASSWORD=$(od -An -N9 -tx1 /dev/urandom | tr -d ' \n')
sed "/^\[mediaServer\]/a mirrorUser=hall\nmirrorPassword=$MIRROR_PASSWORD" "$WORK/zelvo.conf" > "$WORK/zelvo-mirror.conf"
chmod 600 "$WORK/zelvo-mirror.conf"

fill() { # CONF LIBRARY [ARGS...]
  local conf=$1 lib=$2
  shift 2
  rm -rf "$lib" "$WORK/support"
  mkdir -p "$WORK/support"
  "$UPDATE" --config "$conf" --base-dir "$lib" --system-type KH --language ASL --quiet "$@"
}

# The hall's library, filled by the program itself from the volunteer; the partial copy lacks some media.
echo "filling the hall's library from the volunteer ($RECORDS records, $DELAY_MS ms each way) ..." >&2
fill "$WORK/zelvo.conf" "$WORK/hall" >/dev/null 2>"$WORK/hall.stderr" || die "the hall's fill failed: $(tail -n 5 "$WORK/hall.stderr")"
cp -a "$WORK/hall" "$WORK/partial"
(cd "$WORK/partial" && find KH/ASL/Media -type f | sort | awk -v n=$((100 / MISSING)) 'NR % n == 0') > "$WORK/missing.list"
(cd "$WORK/partial" && xargs -d '\n' rm -f < "$WORK/missing.list")

# start_mirror NAME BASE_DIR: nginx with the shipped site on BASE_DIR; MIRROR_PORT.
start_mirror() {
  local name=$1 base=$2 dir="$WORK/mirror-$1" nginx user_line="" port pid
  nginx=$(command -v nginx || echo /usr/sbin/nginx)
  mkdir -p "$dir"
  printf 'hall:%s\n' "$(printf '%s\n' "$MIRROR_PASSWORD" | openssl passwd -apr1 -stdin)" > "$dir/htpasswd"
  if [ "$(id -u)" -eq 0 ]; then user_line="user $(id -un) $(id -gn);"; fi
  for _ in $(seq 20); do
    port=$(free_port)
    sed -e "s|^    listen 8470;|    listen 127.0.0.1:$port;|" -e '/listen \[::\]:8470;/d' -e "s|root /srv/zelvo;|root $base;|" \
        -e "s|/etc/zelvo/mirror.htpasswd|$dir/htpasswd|" -e "s|/var/log/nginx/|$dir/|" \
        "$ROOT/packaging/nginx/zelvo-mirror.conf" > "$dir/site.conf"
    # As Debian's nginx.conf has it: a worker per core.
    cat > "$dir/nginx.conf" <<CONF
$user_line
worker_processes auto;
pid $dir/nginx.pid;
error_log $dir/error.log;
events { worker_connections 256; }
http {
  client_body_temp_path $dir/body;
  proxy_temp_path $dir/proxy;
  fastcgi_temp_path $dir/fastcgi;
  uwsgi_temp_path $dir/uwsgi;
  scgi_temp_path $dir/scgi;
  include $dir/site.conf;
}
CONF
    "$nginx" -p "$dir" -e "$dir/error.log" -c "$dir/nginx.conf" -g 'daemon off;' &
    pid=$!
    if wait_tcp "$port" "$pid"; then
      PIDS+=("$pid")
      MIRROR_PORT=$port
      return 0
    fi
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  die "the mirror $name did not start: $(cat "$dir/error.log" 2>/dev/null)"
}
start_mirror full "$WORK/hall"
FULL_URL="http://127.0.0.1:$MIRROR_PORT/"
start_mirror partial "$WORK/partial"
PARTIAL_URL="http://127.0.0.1:$MIRROR_PORT/"

if [ "${1:-}" = perf ]; then
  command -v perf >/dev/null || die "perf is missing (Debian's linux-perf)"
  rm -rf "$WORK/lib" "$WORK/support"; mkdir -p "$WORK/support"
  data="$CACHE/zelvo-mirror-perf.data"
  /usr/bin/time -f 'zelvo-update from the mirror under perf: %e s wall, %U s user, %S s system' \
    perf record -q -F 2000 --call-graph fp -o "$data" -- "$UPDATE" --config "$WORK/zelvo-mirror.conf" --mirror "$FULL_URL" \
    --base-dir "$WORK/lib" --system-type KH --language ASL --quiet > /dev/null 2> "$WORK/perf.stderr" || die "$(tail -n 5 "$WORK/perf.stderr")"
  tail -n 1 "$WORK/perf.stderr"
  set +o pipefail
  echo "--- by library:"
  perf report -i "$data" --no-children --sort dso --stdio -g none 2>/dev/null | grep '%' | head -n 12
  echo "--- by function (self):"
  perf report -i "$data" --no-children --sort dso,symbol --stdio -g none 2>/dev/null | grep '%' | head -n 30
  echo "--- by function with what it calls:"
  perf report -i "$data" --children --sort symbol --stdio -g none 2>/dev/null | grep '%' \
    | grep -E 'Downloader|UpdateMediaWinCon|UpdateRunner|Log|HttpClient|HttpReply|Helper|NuvekHelper|MediaFileRep|Marker|Hash|rename|main' | head -n 30
  exit 0
fi

# The volunteer's media answers since line SKIP of its access log ("STATUS CONNECTION TARGET"), as paths.
volunteer_media() { tail -n +"$(($1 + 1))" "$WORK/nginx/access.log" | awk '$1 == 200 && $3 ~ /\/Media\// { print substr($3, 2) }' | sort; }

one_round() { # LABEL PREFIX...
  local label=$1 who order before
  shift
  mapfile -t order < <(printf '%s\n' alone mirror partial | shuf)
  for who in "${order[@]}"; do
    rm -rf "$WORK/lib" "$WORK/support"
    mkdir -p "$WORK/support"
    sync
    before=$(wc -l < "$WORK/nginx/access.log")
    case "$who" in
      alone) timed "$label-$who" "$@" "$UPDATE" --config "$WORK/zelvo.conf" --base-dir "$WORK/lib" --system-type KH --language ASL --quiet ;;
      mirror) timed "$label-$who" "$@" "$UPDATE" --config "$WORK/zelvo-mirror.conf" --mirror "$FULL_URL" --base-dir "$WORK/lib" --system-type KH --language ASL --quiet ;;
      partial) timed "$label-$who" "$@" "$UPDATE" --config "$WORK/zelvo-mirror.conf" --mirror "$PARTIAL_URL" --base-dir "$WORK/lib" --system-type KH --language ASL --quiet ;;
    esac
    [ "$(find "$WORK/lib/KH/ASL/Media" -type f | wc -l)" -eq "$RECORDS" ] || die "$who did not fill the library"
    volunteer_media "$before" > "$WORK/$who.media"
    case "$who" in
      mirror) [ ! -s "$WORK/mirror.media" ] || die "the volunteer sent $(wc -l < "$WORK/mirror.media") media files with the whole library on the mirror" ;;
      partial) cmp -s "$WORK/partial.media" "$WORK/missing.list" || die "the volunteer's media files are not exactly those the mirror lacks ($(wc -l < "$WORK/partial.media") against $(wc -l < "$WORK/missing.list"))" ;;
    esac
  done
}

bytes_of() { (cd "$tree" && xargs -d '\n' -r stat -c %s < "$1") | awk '{ s += $1 } END { print s + 0 }'; }

echo "machine: $(machine); $RUNS interleaved runs each, medians; transfers/parallel $PARALLEL; volunteer $DELAY_MS ms each way; $(uptime | sed 's/.*load/load/')"
echo "| run | volunteer alone | hall mirror | ratio | mirror lacking ${MISSING} % | ratio | volunteer media files (bytes): mirror, partial |"
echo "|---|---|---|---|---|---|---|"
for pin in "" ${PINNED:+"taskset -c 0,1"}; do
  label="$RECORDS records${pin:+, pinned 0,1}"
  # shellcheck disable=SC2086
  for _ in $(seq "$RUNS"); do one_round "$label" $pin; done
  a=$(median "$WORK/$label-alone.times" 1); m=$(median "$WORK/$label-mirror.times" 1); p=$(median "$WORK/$label-partial.times" 1)
  awk -v l="$label" -v a="$a" -v m="$m" -v p="$p" -v mf="$(wc -l < "$WORK/mirror.media")" -v mb="$(bytes_of "$WORK/mirror.media")" \
      -v pf="$(wc -l < "$WORK/partial.media")" -v pb="$(bytes_of "$WORK/partial.media")" 'BEGIN {
    printf "| %s | %.2f s | %.2f s | %.3f | %.2f s | %.3f | %d (%d), %d (%d) |\n", l, a, m, m / a, p, p / a, mf, mb, pf, pb }'
done
echo "every partial run: the volunteer sent exactly the $(wc -l < "$WORK/missing.list") media files the mirror lacks; every full-mirror run: none"
