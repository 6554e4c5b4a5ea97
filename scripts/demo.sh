#!/usr/bin/env bash
# The main job: builds the library, starts the simulated terminal, runs a payment with one sale
# item and one tax item from the plain C host in examples/ (flat functions, library loaded with
# dlopen) and prints the result record.
#   scripts/demo.sh          the payment over LAN (HTTP to the terminal on 127.0.0.1)
#   scripts/demo.sh serial   the same payment over a serial line (a pseudo-terminal)
set -euo pipefail
cd "$(dirname "$0")/.."
mode="${1:-lan}"
bash scripts/install-deps.sh
# Only the library and the host: the tests and benchmarks (and their packages) are the test command's.
cmake -S . -B build -G Ninja -DTALLYBROOK_TESTS=OFF -DTALLYBROOK_BENCH=OFF >/dev/null
cmake --build build -j "$(nproc)" --target Tallybrook payment_demo

# The demo's own host folder: its databases and what the terminal received.
work=$(mktemp -d /tmp/tallybrook-demo-XXXXXX)
simulator="http"
[ "$mode" = "serial" ] && simulator="serial"
coproc SIM { exec python3 tests/sim/simterm.py "$simulator" --script tests/integration/payment_success.json \
  --record "$work/requests.jsonl"; }
stop_sim() { kill "$SIM_PID" 2>/dev/null || true; }
trap stop_sim EXIT
read -r ready kind address port <&"${SIM[0]}"
echo "simulated terminal: $kind $address ${port:-}"
if [ "$mode" = "serial" ]; then
  route=(serial "$address")
else
  route=(lan "$address" "$port")
fi
library="$PWD/build/libTallybrook.so"
# The simulator's serial line is a pseudo-terminal: name it as a present terminal port.
export TALLYBROOK_SIMULATED_SERIAL_PORTS="$address"
(cd "$work" && TALLYBROOK_HOST_DIR="$work" "$OLDPWD/build/examples/payment_demo" "$library" "${route[@]}" 4761739001010119)
echo "journal and requests the terminal received: $work"
