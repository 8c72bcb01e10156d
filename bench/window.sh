#!/usr/bin/env bash
# The desktop program's first fill of a configured library against zelvo-update's, the same library from the
# same nginx on loopback (auth_basic) through the same zelvo-distserver: zelvo-updater under the offscreen
# platform with auto-start on, from its launch until its log says "Update ended" (the confirming check after
# the run) and it has quit on SIGTERM, against zelvo-update's whole run. Interleaved runs, medians, all cores
# and pinned to two (taskset -c 0,1); wall time and CPU (user + system) of both.
# Usage: bash bench/window.sh [MODE]   (ZELVO_BENCH_RUNS=5, WINDOW_RECORDS=5000, WINDOW_PERF_FREQ=400,
#                                       WINDOW_UPDATER=the program to measure, WINDOW_BEFORE=a second one,
#                                       WINDOW_DISPLAY=an X display such as Xvfb's instead of offscreen)
#   compare  (the default) the table of both programs
#   perf     one window fill under perf record with DWARF call graphs; the top of the report
source "$(dirname "$0")/common.sh"
MODE=${1:-compare}
RECORDS=${WINDOW_RECORDS:-5000}
case "$MODE" in compare|perf) ;; *) die "unknown mode $MODE (compare, perf)" ;; esac
build_release
cmake --build "$BUILD" -j "${ZELVO_JOBS:-6}" --target zelvo-updater >/dev/null
# WINDOW_UPDATER: another build of the program against the same zelvo-update; WINDOW_BEFORE: a copy from
# before a change, run in the same rounds.
UPDATER=${WINDOW_UPDATER:-$BUILD/src/gui/zelvo-updater}
BEFORE=${WINDOW_BEFORE:-}
# WINDOW_DISPLAY: an X server's display (Xvfb's) to show the window on instead of the offscreen platform.
if [ -n "${WINDOW_DISPLAY:-}" ]; then
  export QT_QPA_PLATFORM=xcb DISPLAY=$WINDOW_DISPLAY
else
  export QT_QPA_PLATFORM=offscreen
  unset DISPLAY
fi
unset WAYLAND_DISPLAY
# Both programs write their log to a file of their own here (no journal, no syslog).
export ZELVO_LOG_DIR=$WORK/log

TREE=$(server_tree "$RECORDS")
start_media_server "$TREE"
start_bench_distserver "http://127.0.0.1:$NGINX_PORT/" "$TREE"
write_settings "$WORK/zelvo.conf" "$WORK/support"

# fresh: an empty library and support directory; the window's configuration (as the preferences window saves
# it) and auto-start on.
fresh() {
  rm -rf "$WORK/lib" "$WORK/support" "$WORK/log"
  mkdir -p "$WORK/support" "$WORK/log"
  write_system_config "$WORK/support" "$WORK/lib"
  printf '<?xml version="1.0" encoding="UTF-8"?>\n<rootElement>\n  <autoStart>true</autoStart>\n</rootElement>\n' \
    > "$WORK/support/Zelvo Media Updater Preferences.xml"
  sync
}

# The window's whole run as one process tree for timed: the program until its update has ended, then SIGTERM
# (the orderly quit: check-out, settings saved). At most 600 s.
# window_run PROGRAM: the window's whole run as one process tree for timed: the program until its update has
# ended, then SIGTERM (the orderly quit: check-out, settings saved). At most 600 s.
window_run() {
  WINDOW_RUN=(bash -c '
  "$1" --config "$2" > /dev/null 2>&1 &
  pid=$!
  for _ in $(seq 12000); do
    grep -q "Update ended" "$3" 2>/dev/null && break
    kill -0 "$pid" 2>/dev/null || exit 1
    sleep 0.05
  done
  grep -q "Update ended: up to date" "$3" || { kill -KILL "$pid"; tail -n 5 "$3" >&2; exit 1; }
  kill -TERM "$pid"
  wait "$pid"' _ "$1" "$WORK/zelvo.conf" "$WORK/log/zelvo-updater.log")
}
window_run "$UPDATER"

check_fill() {
  local got
  got=$(find "$WORK/lib/KH/ASL/Media" -type f | wc -l)
  [ "$got" -eq "$RECORDS" ] || die "$1 fetched $got of $RECORDS media files"
}

if [ "$MODE" = perf ]; then
  command -v perf >/dev/null || die "perf is missing (Debian's linux-perf)"
  fresh
  data="$CACHE/zelvo-window-perf.data"
  perf record -q -F "${WINDOW_PERF_FREQ:-400}" --call-graph dwarf,16384 -o "$data" -- "${WINDOW_RUN[@]}" \
    2> "$WORK/perf.stderr" || die "$(tail -n 5 "$WORK/perf.stderr")"
  check_fill window
  # The program's threads: its main thread (named after the file, at most 15 characters) and Qt's pool.
  comms="$(basename "$UPDATER" | cut -c1-15),Thread (pooled)"
  echo "--- samples by thread:"
  perf report -i "$data" --no-children --sort comm --stdio -g none 2>/dev/null | grep '%' | head -n 8
  echo "--- by library (the program's threads):"
  perf report -i "$data" --no-children --comm "$comms" --sort dso --stdio -g none 2>/dev/null | grep '%' | head -n 12
  echo "--- by function (self):"
  perf report -i "$data" --no-children --comm "$comms" --sort dso,symbol --stdio -g none 2>/dev/null | grep '%' | head -n 40
  echo "--- by function with what it calls:"
  perf report -i "$data" --children --comm "$comms" --sort symbol --stdio -g none 2>/dev/null | grep '%' | head -n 80
  echo "(perf data kept in $data)"
  exit 0
fi

echo "machine: $(machine); $RUNS interleaved runs each, medians; $RECORDS records; $(uptime | sed 's/.*load/load/')"
echo "| run | zelvo-updater (window) | zelvo-update | time ratio (floor 1.3) | CPU ratio |"
echo "|---|---|---|---|---|"
for pin in "" "taskset -c 0,1"; do
  label="loopback${pin:+, pinned 0,1}"
  for _ in $(seq "$RUNS"); do
    mapfile -t order < <(printf '%s\n' window cli ${BEFORE:+before} | shuf)
    for who in "${order[@]}"; do
      fresh
      # shellcheck disable=SC2086
      case "$who" in
        window) window_run "$UPDATER"; timed "$label-window" $pin "${WINDOW_RUN[@]}" ;;
        before) window_run "$BEFORE"; timed "$label-before" $pin "${WINDOW_RUN[@]}" ;;
        cli) timed "$label-cli" $pin "$UPDATE" --config "$WORK/zelvo.conf" --base-dir "$WORK/lib" \
          --system-type KH --language ASL --quiet ;;
      esac
      check_fill "$who"
    done
  done
  cw=$(median "$WORK/$label-cli.times" 1); cc=$(median "$WORK/$label-cli.times" 2)
  for who in window ${BEFORE:+before}; do
    ww=$(median "$WORK/$label-$who.times" 1); wc=$(median "$WORK/$label-$who.times" 2)
    awk -v l="$label${BEFORE:+ ($who)}" -v ww="$ww" -v wc="$wc" -v cw="$cw" -v cc="$cc" -v f="$RECORDS" \
      -v wall="$(cut -d' ' -f1 "$WORK/$label-$who.times" | tr '\n' ' ')" 'BEGIN {
      printf "| %s | %.2f s (runs: %s), %.0f records/s, CPU %.2f s | %.2f s, %.0f records/s, CPU %.2f s | %.2f | %.2f |\n",
        l, ww, wall, f / ww, wc, cw, f / cw, cc, ww / cw, wc / (cc > 0 ? cc : 0.01) }'
  done
done
