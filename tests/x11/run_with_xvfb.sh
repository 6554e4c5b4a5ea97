#!/bin/sh
# Runs a command against a private Xvfb server on a display number the server picks itself
# (-displayfd), and stops the server afterwards. -noreset: by default the server resets itself when
# its last client goes, and a test connecting in that moment (right after the previous test closed
# its windows) would be refused.
set -u
dir=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/xvfb.log" &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -rf "$dir"' EXIT
tries=0  # a minute at most: only a server that will never start is given up on
while [ ! -s "$dir/display" ]; do
  tries=$((tries + 1))
  if [ "$tries" -gt 1200 ] || ! kill -0 "$server" 2>/dev/null; then
    echo "Xvfb did not start:" >&2
    cat "$dir/xvfb.log" >&2
    exit 1
  fi
  sleep 0.05
done
DISPLAY=":$(head -n 1 "$dir/display")" "$@"
