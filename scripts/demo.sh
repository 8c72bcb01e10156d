#!/usr/bin/env bash
# The demo: a sample library served by nginx (with a password), a fake publisher service and
# zelvo-distserver, all on loopback; zelvo-update fills a fresh library from them with its progress
# visible, the tree is shown, and a second run finds the library up to date. Every server it starts is
# stopped at the end. --gui opens the desktop program on the same servers instead (needs a display).
# Needs root only for installing missing packages (scripts/setup.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

GUI=0
KEEP=0
SCALE=${ZELVO_DEMO_SCALE:-20}
for arg in "$@"; do
  case "$arg" in
    --gui) GUI=1 ;;
    --keep) KEEP=1 ;;
    -h|--help)
      echo "usage: bash scripts/demo.sh [--gui] [--keep]"
      echo "  --gui   open the desktop program zelvo-updater instead of running zelvo-update"
      echo "  --keep  keep the demo's directory (library, servers' logs) afterwards"
      exit 0 ;;
    *) echo "demo: unknown option $arg (try --help)" >&2; exit 2 ;;
  esac
done

if [ -t 1 ]; then BOLD=$'\033[1m'; OFF=$'\033[0m'; else BOLD=''; OFF=''; fi
# The terminal's width, read here: inside a pipe tput sees no terminal and answers 80 whatever the
# terminal is. stty asks the terminal itself; $COLUMNS and 80 are the fallbacks.
term_cols() {
  local size cols=
  size=$(stty size 2>/dev/null </dev/tty) && cols=${size#* }
  case "$cols" in ''|*[!0-9]*|0) cols=${COLUMNS:-80} ;; esac
  echo "$cols"
}
step() { printf '\n%s== %s%s\n' "$BOLD" "$*" "$OFF"; }
die() { echo "demo: $*" >&2; exit 1; }

step "Setting up and building"
bash scripts/setup.sh
export ZELVO_BUILD_DIR=${ZELVO_BUILD_DIR:-build}
case "$ZELVO_BUILD_DIR" in /*) BUILD=$ZELVO_BUILD_DIR ;; *) BUILD=$ROOT/$ZELVO_BUILD_DIR ;; esac
mkdir -p "$BUILD"
# Only the programs the demo runs, not the test suite.
TARGETS=(zelvo-update zelvo-distserver zelvo-samplelib zelvo-fakepublisher)
[ "$GUI" = 1 ] && TARGETS+=(zelvo-updater)
JOBS=${ZELVO_JOBS:-$(nproc)}
echo "building ${TARGETS[*]} in $BUILD with $JOBS jobs (a first build of these took about 2 minutes on two cores; the log is in $BUILD/demo-build.log)"
COLS=$(term_cols)
started=$SECONDS
set +e
{
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
    cmake --build "$BUILD" -j "$JOBS" --target "${TARGETS[@]}"
} 2>&1 | tee "$BUILD/demo-build.log" | {
  if [ -t 1 ]; then
    # One line redrawn in place: cmake's percentage and what it works on, fitted to the terminal.
    width=$(( COLS - 1 ))
    while IFS= read -r line; do
      case "$line" in
        \[*%\]*) printf '\r\033[K%s' "${line:0:$width}" ;;
        *warning:*|*error:*|*Error*) printf '\r\033[K%s\n' "$line" ;;
      esac
    done
    printf '\r\033[K'
  else
    grep --line-buffered -E '^\[ *[0-9]+%\]|error|warning'
  fi
}
build_status=${PIPESTATUS[0]}
set -e
if [ "$build_status" -ne 0 ]; then
  tail -n 40 "$BUILD/demo-build.log" >&2
  die "the build failed (the whole log is in $BUILD/demo-build.log)"
fi
echo "built in $(( (SECONDS - started) / 60 )) min $(( (SECONDS - started) % 60 )) s; the programs are in $BUILD:"
echo "  $BUILD/src/cli/zelvo-update, $BUILD/src/distserver/zelvo-distserver,"
echo "  $BUILD/src/gui/zelvo-updater (built for --gui), the demo's tools in $BUILD/tools/"
UPDATE=$BUILD/src/cli/zelvo-update
UPDATER=$BUILD/src/gui/zelvo-updater
DISTSERVER=$BUILD/src/distserver/zelvo-distserver
SAMPLELIB=$BUILD/tools/samplelib/zelvo-samplelib
PUBLISHER=$BUILD/tools/fakepublisher/zelvo-fakepublisher
for p in "$UPDATE" "$DISTSERVER" "$SAMPLELIB" "$PUBLISHER"; do
  [ -x "$p" ] || die "$p was not built"
done
command -v nginx >/dev/null || [ -x /usr/sbin/nginx ] || die "nginx is missing (package nginx-light)"
# shellcheck source=lib/servers.sh
source "$ROOT/scripts/lib/servers.sh"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/zelvo-demo.XXXXXX")
PIDS=()
cleanup() {
  stop_pids
  if [ "$KEEP" = 1 ]; then
    echo "demo: kept $WORK"
  else
    rm -rf "$WORK"
  fi
}
trap cleanup EXIT
trap 'echo; echo "demo: interrupted" >&2; exit 130' INT TERM

step "Generating the sample library"
"$SAMPLELIB" --server "$WORK/server" --publisher "$WORK/publisher" --scale "$SCALE"

step "Starting nginx as the media server (auth_basic, at most 2 MB/s per file so that progress shows)"
MEDIA_USER=zelvo-media
start_nginx "$WORK/server" "Zelvo demo media" '$status $request_method $request_uri $remote_user' "" "    limit_rate 2m;" ||
  die "nginx did not start: $(cat "$WORK/nginx/error.log" 2>/dev/null)"
echo "media server: http://127.0.0.1:$NGINX_PORT/ (user $MEDIA_USER)"

step "Starting the fake publisher service"
"$PUBLISHER" --dir "$WORK/publisher" --port 0 --port-file "$WORK/publisher.port" --log "$WORK/publisher.log" 2>/dev/null &
PIDS+=("$!")
for _ in $(seq 100); do [ -s "$WORK/publisher.port" ] && break; sleep 0.1; done
PUBLISHER_PORT=$(cat "$WORK/publisher.port" 2>/dev/null || true)
[ -n "$PUBLISHER_PORT" ] || die "the fake publisher service did not start"
echo "publisher service: http://127.0.0.1:$PUBLISHER_PORT/apps/E_GETPUBMEDIALINKS"

step "Starting zelvo-distserver"
start_distserver "$DISTSERVER" "$WORK/distserver.log" "http://127.0.0.1:$NGINX_PORT/" "Demo media server" "$WORK/server" ||
  die "zelvo-distserver did not start: $(cat "$WORK/distserver.log" 2>/dev/null)"
echo "distribution server: udp 127.0.0.1:$DIST_PORT"

LIBRARY=$WORK/library
CONF=$WORK/zelvo.conf
# Where the machine has neither journal nor syslog, the programs' log files stay with the demo's servers.
export ZELVO_LOG_DIR=$WORK/log
write_settings "$CONF" "$WORK/support" "http://127.0.0.1:$PUBLISHER_PORT"

if [ "$GUI" = 1 ]; then
  if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "demo: no display (DISPLAY or WAYLAND_DISPLAY) for --gui; running the terminal demo instead" >&2
  elif [ ! -x "$UPDATER" ]; then
    echo "demo: $UPDATER was not built; running the terminal demo instead" >&2
  else
    step "Opening the desktop program on a fresh library in $LIBRARY: it checks the library; press Start to download (close it to end the demo)"
    # The system configuration the preferences window would save: type KH, language ASL, the base directory.
    write_system_config "$WORK/support" "$LIBRARY"
    "$UPDATER" --config "$CONF" || true
    exit 0
  fi
fi

step "First run: zelvo-update fills the fresh library $LIBRARY"
first=0
"$UPDATE" --config "$CONF" --base-dir "$LIBRARY" --system-type KH --language ASL || first=$?
echo "exit status: $first"

step "The library"
if [ -d "$LIBRARY" ]; then
  # Size, modification date (UTC: the databases' dates) and path of every file.
  (cd "$LIBRARY" && TZ=UTC find . -path ./.TempFiles -prune -o -type f -printf '%TY-%Tm-%Td %TH:%TM  %9s  %P\n' | sort -k4)
  echo "$(find "$LIBRARY" -path "$LIBRARY/.TempFiles" -prune -o -type f -print | wc -l) files"
fi

step "Second run: the library is up to date"
second=0
"$UPDATE" --config "$CONF" || second=$?
echo "exit status: $second"

step "What the distribution server received"
sed -n 's/.*zelvo-distserver: \([A-Za-z?]*\) from .*/  \1/p' "$WORK/distserver.log"
echo "nginx served $(grep -c '^200 ' "$WORK/nginx/access.log" 2>/dev/null || echo 0) files; the publisher service answered $(wc -l < "$WORK/publisher.log") requests"

if [ "$first" -eq 0 ] && [ "$second" -eq 0 ]; then
  step "Done: the library is up to date"
else
  die "the demo did not end with an up-to-date library (exit statuses $first and $second)"
fi
