# Sourced by the benches that watch idle programs (from the repository's
# root, inside a network namespace of their own): a work folder with a fresh
# Wine prefix and an Xvfb display of 1600x1000, both ended with every process
# of the prefix when the bench exits.
#   isolated_wine NAME   sets WORK, WINEPREFIX and DISPLAY
. scripts/wine-env.sh

isolated_wine() {
  WORK=$(mktemp -d "/tmp/$1.XXXXXX")
  XPID=""
  trap isolated_wine_end EXIT INT TERM
  hx_new_prefix "$WORK/prefix" >/dev/null 2>&1
  for _ in $(seq 20); do
    local n=$((700 + RANDOM % 200))
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
    XPID=$!
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
    [ -e "/tmp/.X11-unix/X$n" ] && { export DISPLAY=":$n"; return 0; }
  done
  echo "could not start Xvfb"
  exit 1
}

isolated_wine_end() {
  wineserver -k >/dev/null 2>&1 || true
  [ -n "$XPID" ] && kill "$XPID" 2>/dev/null || true
  rm -rf "$WORK"
}
