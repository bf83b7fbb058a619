# Sourced by the loopback benches (from the repository's root): a work folder
# with a Wine prefix of its own, removed with every process the bench started
# when it ends, and a source file served by Debian's nginx on loopback.
#
# bench_setup NAME SIZE_MIB  sets WORK (with WORK/www/big.bin of SIZE_MIB
#                            random MiB) and WINEPREFIX; pids+=(...) adds a
#                            process to end on exit
# bench_nginx PORT [CONNS]   serves WORK/www on 127.0.0.1:PORT (CONNS connections, 64 by default)
command -v nginx >/dev/null || { echo "nginx is missing (apt-get install nginx-light)" >&2; exit 1; }

bench_setup() {
  WORK="$(mktemp -d "/tmp/$1.XXXXXX")"
  . scripts/wine-env.sh
  hx_new_prefix "$WORK/prefix" >/dev/null
  pids=()
  trap bench_cleanup EXIT
  mkdir -p "$WORK/www" "$WORK/nginx"
  head -c "$(($2 * 1024 * 1024))" /dev/urandom > "$WORK/www/big.bin"
  chmod 755 "$WORK" "$WORK/www" && chmod 644 "$WORK/www/big.bin"   # nginx's workers read as another user
}

bench_cleanup() {
  for p in "${pids[@]}"; do kill "$p" >/dev/null 2>&1 || true; done
  [ -f "$WORK/nginx.pid" ] && kill "$(cat "$WORK/nginx.pid")" >/dev/null 2>&1 || true
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$WORK"
}

bench_nginx() {
  cat > "$WORK/nginx.conf" <<CONF
worker_processes 1;
pid $WORK/nginx.pid;
error_log $WORK/nginx/error.log;
events { worker_connections ${2:-64}; }
http {
  access_log off;
  client_body_temp_path $WORK/nginx;
  proxy_temp_path $WORK/nginx;
  fastcgi_temp_path $WORK/nginx;
  uwsgi_temp_path $WORK/nginx;
  scgi_temp_path $WORK/nginx;
  sendfile on;
  server { listen 127.0.0.1:$1; root $WORK/www; }
}
CONF
  nginx -c "$WORK/nginx.conf" -p "$WORK/nginx"
}
