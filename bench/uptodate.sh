#!/usr/bin/env bash
# The up-to-date run of a library of 100,000 records: zelvo-update, the whole process (check-in, database
# set, the check, the report; exit 0), against a plain two-thread loop over the same files (stat the media
# file and digest its date-and-size text, read and digest the marker file). Wall time, CPU time and peak
# resident size, interleaved runs on all cores and pinned to two (taskset -c 0,1); the page cache is warm.
# zelvo-update runs twice in each round: with the sequencer's tick as deployed (0.1 s) and with a tick of
# 1 ms (timing/tick in the settings file), which takes the waits of the steps out of the figures. Then the
# system calls of one more up-to-date run (strace -c -f), a record at a time.
# Usage: bash bench/uptodate.sh  (ZELVO_BENCH_RUNS, UPTODATE_RECORDS=100000; UPTODATE_WRAP="perf record -g -o F"
# runs zelvo-update once under that prefix instead; UPTODATE_CONF=zelvo-tick.conf with the 1 ms tick, UPTODATE_ARGS
# for its options (--quiet), UPTODATE_LOG for its output; UPTODATE_BASELINE=PATH adds another build's zelvo-update
# to every round, for a before-and-after in the same runs)
source "$(dirname "$0")/common.sh"
RECORDS=${UPTODATE_RECORDS:-100000}
build_release

TREE=$(server_tree "$RECORDS")
# The local library: the server's tree as a current copy (dates kept), made once.
LIB="$CACHE/zelvo-bench-library-uptodate-$RECORDS"
if [ ! -f "$LIB/complete" ]; then
  rm -rf "$LIB"
  mkdir -p "$LIB"
  cp -a "$TREE/KH" "$LIB/KH"
  touch "$LIB/complete"
fi
(cd "$LIB/KH/ASL/Media" && find . -type f | sed 's|^\./||' | sort) |
  awk -v m="$LIB/KH/ASL/Media/" -v k="$LIB/KH/ASL/Databases/MarkerFiles/" '{ x = $0; sub(/\.[^.\/]*$/, "", x); print m $0 "\t" k x ".xml" }' \
  > "$WORK/plain.list"

start_media_server "$TREE"
start_bench_distserver "http://127.0.0.1:$NGINX_PORT/" "$TREE"
write_settings "$WORK/zelvo.conf" "$WORK/support"
{ cat "$WORK/zelvo.conf"; printf '[timing]\ntick=0.001\n'; } > "$WORK/zelvo-tick.conf"
chmod 600 "$WORK/zelvo-tick.conf"
write_system_config "$WORK/support" "$LIB"
# A first run brings the settings files into their saved form and warms the page cache; it must find
# nothing to do.
if ! "$UPDATE" --config "$WORK/zelvo.conf" --check-only > "$WORK/first.log" 2>&1; then
  tail -n 20 "$WORK/first.log" >&2
  die "the library copy is not up to date"
fi
"$PLAIN" "$WORK/plain.list" > /dev/null

# UPTODATE_WRAP="perf record -g -o FILE" (or any command prefix): one run of each under it, no timing.
if [ -n "${UPTODATE_WRAP:-}" ]; then
  read -r -a wrap <<< "$UPTODATE_WRAP"
  "${wrap[@]}" "$UPDATE" --config "$WORK/${UPTODATE_CONF:-zelvo.conf}" ${UPTODATE_ARGS:---quiet} > "${UPTODATE_LOG:-$WORK/wrapped.log}" 2>&1 || die "zelvo-update failed under $UPTODATE_WRAP"
  exit 0
fi

WHO=(zelvo tick)
if [ -n "${UPTODATE_BASELINE:-}" ]; then
  WHO+=(base base-tick)
  "$UPDATE" --config "$WORK/zelvo.conf" --check-only > /dev/null 2>&1 || true
  "$UPTODATE_BASELINE" --config "$WORK/zelvo.conf" --check-only > "$WORK/base-first.log" 2>&1 ||
    die "the baseline's zelvo-update does not find the library up to date"
fi

one_pair() {
  local label=$1; shift
  for who in $(printf '%s\n' "${WHO[@]}" plain | shuf); do
    case $who in
      zelvo) timed "$label-zelvo" "$@" "$UPDATE" --config "$WORK/zelvo.conf" --quiet ;;
      tick) timed "$label-tick" "$@" "$UPDATE" --config "$WORK/zelvo-tick.conf" --quiet ;;
      base) timed "$label-base" "$@" "$UPTODATE_BASELINE" --config "$WORK/zelvo.conf" --quiet ;;
      base-tick) timed "$label-base-tick" "$@" "$UPTODATE_BASELINE" --config "$WORK/zelvo-tick.conf" --quiet ;;
      plain) timed "$label-plain" "$@" "$PLAIN" "$WORK/plain.list" ;;
    esac
  done
}

report() {
  local label=$1 who
  local pw pc pr
  pw=$(median "$WORK/$label-plain.times" 1); pc=$(median "$WORK/$label-plain.times" 2); pr=$(median "$WORK/$label-plain.times" 3)
  for who in "${WHO[@]}"; do
    local zw zc zr name
    zw=$(median "$WORK/$label-$who.times" 1); zc=$(median "$WORK/$label-$who.times" 2); zr=$(median "$WORK/$label-$who.times" 3)
    case $who in
      zelvo) name="tick 0.1 s" ;; tick) name="tick 1 ms" ;; base) name="baseline, tick 0.1 s" ;; base-tick) name="baseline, tick 1 ms" ;;
    esac
    awk -v l="$label" -v t="$name" -v zw="$zw" -v zc="$zc" \
      -v zr="$zr" -v pw="$pw" -v pc="$pc" -v pr="$pr" 'BEGIN {
      printf "| %s, %s | %.2f s, CPU %.2f s, %.0f MiB | %.2f s, CPU %.2f s, %.0f MiB | %.2f | %.2f |\n",
        l, t, zw, zc, zr / 1024, pw, pc, pr / 1024, zw / pw, zc / pc }'
  done
}

echo "machine: $(machine); $RECORDS records; $RUNS interleaved runs each, medians"
echo "| run | zelvo-update | plain loop | wall ratio | CPU ratio |"
echo "|---|---|---|---|---|"
for _ in $(seq "$RUNS"); do one_pair "all cores"; done
report "all cores"
for _ in $(seq "$RUNS"); do one_pair "pinned 0,1" taskset -c 0,1; done
report "pinned 0,1"

# System calls of one more up-to-date run, right after the others.
if command -v strace > /dev/null; then
  strace -c -f -o "$WORK/strace.txt" "$UPDATE" --config "$WORK/zelvo.conf" --quiet > /dev/null 2>&1 ||
    die "zelvo-update failed under strace"
  awk -v n="$RECORDS" '$NF == "total" { printf "system calls (strace -c -f, a later up-to-date run): %d, %.2f a record\n", $4, $4 / n }' \
    "$WORK/strace.txt"
  sort -k4 -n -r "$WORK/strace.txt" | awk 'NF >= 5 && $NF != "total" && $NF != "syscall" { printf "  %s %d\n", $NF, $4 }' | head -n 8
fi
