# Servers on loopback for the demo and the whole-process benchmarks: nginx as the media server with
# auth_basic, zelvo-distserver naming it, the settings of a run against them, and the stopping of what was
# started. Sourced; the caller sets WORK (a private directory) and keeps the started processes' ids in PIDS.

# free_port: a TCP port on 127.0.0.1 that nothing accepts on now.
free_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 40000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then echo "$port"; return; fi
  done
}

# wait_tcp PORT [PID]: waits (at most 10 s) until something accepts TCP connections on the loopback port;
# fails at once when PID has ended.
wait_tcp() {
  local port=$1 pid=${2:-}
  for _ in $(seq 100); do
    if [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null; then return 1; fi
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  return 1
}

# make_test_certs DIR: a certificate authority of its own (DIR/ca.pem) and a server certificate it signs
# for 127.0.0.1 and localhost (DIR/server.pem, DIR/server.key), EC P-256, valid for two days.
make_test_certs() {
  local dir=$1
  mkdir -p "$dir"
  printf '%s\n' 'basicConstraints=critical,CA:FALSE' 'keyUsage=critical,digitalSignature' \
    'extendedKeyUsage=serverAuth' 'subjectAltName=IP:127.0.0.1,DNS:localhost' > "$dir/server.ext"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -noenc -keyout "$dir/ca.key" \
    -out "$dir/ca.pem" -days 2 -subj "/CN=Zelvo Test Authority" -addext basicConstraints=critical,CA:TRUE \
    -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null &&
  openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -noenc -keyout "$dir/server.key" \
    -out "$dir/server.csr" -subj "/CN=localhost" 2>/dev/null &&
  openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" -CAcreateserial -days 2 \
    -extfile "$dir/server.ext" -out "$dir/server.pem" 2>/dev/null &&
  chmod 600 "$dir/ca.key" "$dir/server.key"
}

# start_nginx ROOT REALM LOG_FORMAT [HTTP_LINES [SERVER_LINES]]: nginx in $WORK/nginx serving ROOT with
# auth_basic for MEDIA_USER and a new random MEDIA_PASSWORD, its access log in LOG_FORMAT; sets
# NGINX_PORT and adds its id to PIDS. With NGINX_TLS=1 it listens with "ssl http2" and a certificate of a
# test authority made in $WORK/nginx/tls (MEDIA_CA: the authority's certificate, which clients trust).
# Fails (with the error log in $WORK/nginx/error.log) when it does not start on any of 20 ports.
start_nginx() {
  local root=$1 realm=$2 format=$3 http_lines=${4:-} server_lines=${5:-}
  local nginx user_line="" port pid
  nginx=$(command -v nginx || echo /usr/sbin/nginx)
  [ -x "$nginx" ] || { echo "nginx is missing (package nginx-light)" > "$WORK/nginx-missing"; return 1; }
  MEDIA_USER=${MEDIA_USER:-zelvo-media}
  MEDIA_PASSWORD=$(od -An -N9 -tx1 /dev/urandom | tr -d ' \n')
  mkdir -p "$WORK/nginx/temp"
  local listen_extra="" tls_lines=""
  MEDIA_CA=""
  if [ "${NGINX_TLS:-0}" = 1 ]; then
    make_test_certs "$WORK/nginx/tls" || { echo "openssl could not make the test certificates" > "$WORK/nginx/error.log"; return 1; }
    MEDIA_CA=$WORK/nginx/tls/ca.pem
    listen_extra=" ssl http2"
    tls_lines="    ssl_certificate $WORK/nginx/tls/server.pem;
    ssl_certificate_key $WORK/nginx/tls/server.key;"
  fi
  printf '%s:%s\n' "$MEDIA_USER" "$(printf '%s\n' "$MEDIA_PASSWORD" | openssl passwd -apr1 -stdin)" > "$WORK/nginx/htpasswd"
  chmod 600 "$WORK/nginx/htpasswd"
  # As root the workers would drop to nobody and could not read the private directory.
  if [ "$(id -u)" -eq 0 ]; then user_line="user $(id -un) $(id -gn);"; fi
  NGINX_PORT=""
  for _ in $(seq 20); do
    port=$(free_port)
    cat > "$WORK/nginx/nginx.conf" <<CONF
$user_line
worker_processes 1;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/error.log;
events { worker_connections 256; }
http {
  default_type application/octet-stream;
  log_format media '$format';
  access_log $WORK/nginx/access.log media;
$http_lines
  client_body_temp_path $WORK/nginx/temp/body;
  proxy_temp_path $WORK/nginx/temp/proxy;
  fastcgi_temp_path $WORK/nginx/temp/fastcgi;
  uwsgi_temp_path $WORK/nginx/temp/uwsgi;
  scgi_temp_path $WORK/nginx/temp/scgi;
  server {
    listen 127.0.0.1:$port$listen_extra;
$tls_lines
    root $root;
    auth_basic "$realm";
    auth_basic_user_file $WORK/nginx/htpasswd;
$server_lines
  }
}
CONF
    "$nginx" -p "$WORK/nginx" -e "$WORK/nginx/error.log" -c "$WORK/nginx/nginx.conf" -g 'daemon off;' &
    pid=$!
    if wait_tcp "$port" "$pid"; then
      PIDS+=("$pid")
      NGINX_PORT=$port
      return 0
    fi
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  return 1
}

# start_distserver PROGRAM LOG MEDIA_URL MEDIA_NAME LIBRARY: zelvo-distserver approving every system and
# naming the media server, with the options in DIST_OPTIONS too; sets DIST_PORT (its UDP port) and adds its
# id to PIDS.
start_distserver() {
  local program=$1 log=$2
  # shellcheck disable=SC2086
  "$program" --media-url "$3" --media-name "$4" --library "$5" --approve-all --port 0 --log "$log" ${DIST_OPTIONS:-} &
  PIDS+=("$!")
  DIST_PORT=""
  for _ in $(seq 100); do
    DIST_PORT=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$log" 2>/dev/null | head -n1 || true)
    [ -n "$DIST_PORT" ] && return 0
    sleep 0.1
  done
  return 1
}

# write_settings FILE SUPPORT_DIR [PUBLISHER_URL]: the deployment settings of a run against the servers
# started here (the helper in-process), readable by the caller only.
write_settings() {
  {
    printf '[distribution]\nhost=127.0.0.1\nport=%s\n' "$DIST_PORT"
    printf '[mediaServer]\nuser=%s\npassword=%s\n' "$MEDIA_USER" "$MEDIA_PASSWORD"
    if [ -n "${3:-}" ]; then printf '[publisher]\nbaseURL=%s\nsiteName=the publisher (demo)\n' "$3"; fi
    printf '[helper]\nmode=inprocess\n[paths]\nsupportDir=%s\n' "$2"
  } > "$1"
  chmod 600 "$1"
}

# write_system_config SUPPORT_DIR BASE_DIR: the system configuration the preferences window saves for a
# meeting hall in ASL with its library at BASE_DIR.
write_system_config() {
  mkdir -p "$1"
  cat > "$1/SystemConfig.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<rootElement>
  <systemType>KH  </systemType>
  <languageAbbrev>ASL</languageAbbrev>
  <baseDir>$2</baseDir>
</rootElement>
XML
}

# stop_pids: ends every process in PIDS (TERM, at most 5 s each, then KILL) and empties the list.
stop_pids() {
  local pid
  for pid in "${PIDS[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${PIDS[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  PIDS=()
}
