#!/usr/bin/env bash
# The main job: builds the library, starts the simulated terminal, runs a payment with one sale
# item and one tax item from a plain C host in examples/ (flat functions, library loaded with
# dlopen) and prints the result record.
#   scripts/demo.sh          the payment over LAN (HTTP to the terminal on 127.0.0.1)
#   scripts/demo.sh serial   the same payment over a serial line (a pseudo-terminal)
#   scripts/demo.sh settings the host finds the terminal on its USB port through the settings
#                            functions, makes it the route and runs the payment on it
#   scripts/demo.sh refund   a refund of part of the demo payment, then a reversal of all of it
#                            that names the payment's transaction, over LAN
set -euo pipefail
cd "$(dirname "$0")/.."
mode="${1:-lan}"
script=tests/integration/payment_success.json
case "$mode" in
  lan | serial) host=payment_demo ;;
  settings) host=settings_demo ;;
  refund) host=refund_reversal_demo script=tests/integration/refund_reversal.json ;;
  *) echo "usage: $0 [lan | serial | settings | refund]" >&2; exit 2 ;;
esac
bash scripts/install-deps.sh
# Only the library and the host: the tests and benchmarks (and their packages) are the test command's.
cmake -S . -B build -G Ninja -DTALLYBROOK_TESTS=OFF -DTALLYBROOK_BENCH=OFF >/dev/null
# The build is one line: its progress (on a terminal) and its result; the compiler's lines go to a
# log, which is shown only when the build fails.
build_log=build/demo-build.log
progress() {
  local line
  while IFS= read -r line; do
    printf '%s\n' "$line" >>"$build_log"
    if [ -t 1 ] && [[ $line =~ ^\[([0-9]+)/([0-9]+)\] ]]; then
      printf '\rbuilding the library and the host: %s of %s steps' "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}"
    fi
  done
}
: >"$build_log"
if cmake --build build -j "${TALLYBROOK_JOBS:-$(nproc)}" --target Tallybrook "$host" 2>&1 | progress; then
  [ -t 1 ] && printf '\r\033[K'
  echo "built the library and the host (log: $build_log)"
else
  [ -t 1 ] && printf '\r\033[K'
  cat "$build_log" >&2
  echo "the build failed (log: $build_log)" >&2
  exit 1
fi

# The demo's own host folder, fresh each run and kept in the build folder for a look afterwards:
# its databases and what the terminal received.
work="$PWD/build/demo-$mode"
rm -rf "$work"
mkdir -m 700 "$work"
simulator="serial"
[ "$mode" = "serial" ] || [ "$mode" = "settings" ] || simulator="http"
# Unscripted, the simulated terminal answers a payment with its own amount, currency and
# reference; the settings demo's terminal also answers USB discovery, and the refund demo's
# terminal its refund and reversal, as their scripts describe.
script_arguments=()
case "$mode" in
  settings | refund) script_arguments=(--script "$script") ;;
esac
coproc SIM { exec python3 tests/sim/simterm.py "$simulator" "${script_arguments[@]}" --record "$work/requests.jsonl"; }
stop_sim() { kill "$SIM_PID" 2>/dev/null || true; }
trap stop_sim EXIT
read -r ready kind address port <&"${SIM[0]}"
echo "simulated terminal: $kind $address${port:+ $port}"
case "$mode" in
  lan) arguments=(lan "$address" "$port" 4761739001010119) ;;
  serial) arguments=(serial "$address" 4761739001010119) ;;
  settings) arguments=(4761739001010119) ;;
  refund) arguments=(lan "$address" "$port") ;;
esac
library="$PWD/build/libTallybrook.so"
# The simulator's serial line is a pseudo-terminal: name it as a present terminal port.
export TALLYBROOK_SIMULATED_SERIAL_PORTS="$address"
(cd "$work" && TALLYBROOK_HOST_DIR="$work" "$OLDPWD/build/examples/$host" "$library" "${arguments[@]}")
echo "journal and requests the terminal received: $work"
