# Sourced by the install and package tests: runs the example payment host against a simulated
# terminal and checks it took the library from the folder given, not one from the build tree.
#   run_payment HOST LIBDIR SIMTERM SCRIPT WORK_DIR
run_payment() {
  local host=$1 libdir=$2 simterm=$3 script=$4 work=$5 folder
  # grep reads all of ldd's output: with -q it could stop early, and ldd's SIGPIPE fail the pipe.
  LD_LIBRARY_PATH="$libdir" ldd "$host" | grep -F "$libdir/libTallybrook.so.1" >/dev/null ||
    { echo "FAIL: $host does not load the library in $libdir"; exit 1; }
  folder=$(mktemp -d "$work/host-XXXXXX")
  coproc SIM { exec python3 "$simterm" http --script "$script"; }
  local ready kind address port
  read -r ready kind address port <&"${SIM[0]}"
  local status=0
  (cd "$folder" && LD_LIBRARY_PATH="$libdir" TALLYBROOK_HOST_DIR="$folder" "$host" lan "$address" "$port") \
    >"$folder/out.txt" 2>&1 || status=$?
  kill "$SIM_PID" 2>/dev/null || true
  wait "$SIM_PID" 2>/dev/null || true
  cat "$folder/out.txt"
  [ $status -eq 0 ] && head -n 1 "$folder/out.txt" | grep -qx SUCC || { echo "FAIL: payment through $host"; exit 1; }
}
