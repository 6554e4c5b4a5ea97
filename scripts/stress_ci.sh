#!/usr/bin/env bash
# Runs CI (.ci/run) on a fresh clone of this repository while the machine is kept busy in one of
# two load shapes: one busy loop per core at normal priority ("busy"), or those and a second fresh
# clone running scripts/test.sh over and over ("busy+suite", the default). Prints each phase's
# time, the load average seen, and CI's result; stops every process group it started when CI ends,
# fails, runs past its limit or the script is interrupted, removes the network namespaces its test
# runs left behind, and removes the clones.
#   scripts/stress_ci.sh [--load busy|busy+suite] [REF]
#     REF: a branch, tag or commit of this repository (default main)
# Environment: STRESS_CI_LIMIT_S bounds the whole CI run (default 14400); STRESS_CI_KEEP=1 keeps
# the clones (their path is printed); TMPDIR is where the clones go; STRESS_CI_WORK names a folder
# for them instead, where an earlier run's clones and logs are replaced and anything else is left
# (the same paths run after run let a compiler cache reuse the unity sources, which name their
# parts by absolute path); TALLYBROOK_JOBS is passed on to both checkouts' builds.
set -euo pipefail
cd "$(dirname "$0")/.."

load_shape=busy+suite
if [ "${1:-}" = "--load" ]; then
  load_shape=${2:-}
  shift 2 || true
fi
case "$load_shape" in
  busy | busy+suite) ;;
  *)
    echo "usage: scripts/stress_ci.sh [--load busy|busy+suite] [REF]" >&2
    exit 2
    ;;
esac

bash scripts/install-deps.sh --stress

ref=${1:-main}
limit=${STRESS_CI_LIMIT_S:-14400}
source_repo=$(git rev-parse --show-toplevel)
commit=$(git -C "$source_repo" rev-parse --verify "$ref^{commit}")
if [ -n "${STRESS_CI_WORK:-}" ]; then
  work=$STRESS_CI_WORK
  # ci.log goes too: the output is followed from its first line, which must be this run's.
  rm -rf "$work/ci" "$work/load" "$work/load-suite.log" "$work/ci.log"
  mkdir -p "$work"
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/tallybrook-stress-ci.XXXXXX")
fi
groups=()  # ids of the process groups this script started: the load, and CI while it runs
test_pids=" "  # the network namespace tests seen in those groups: each names its namespaces after its id

# The ids of the network namespace tests running in the groups, added to test_pids.
note_namespace_tests() {
  local group pid
  for group in "${groups[@]}"; do
    for pid in $(ps -o pid=,args= --sid "$group" 2>/dev/null | awk '/netns_[a-z_]*test\.py/ {print $1}'); do
      case "$test_pids" in *" $pid "*) ;; *) test_pids+="$pid " ;; esac
    done
  done
}

# The network namespaces a test of this script's runs made (tb-...-ID, ID the test's process id
# modulo 100000) and could not remove, being stopped. Another run's namespaces are left alone.
remove_left_namespaces() {
  local name tag pid
  command -v ip >/dev/null || return 0
  for name in $(ip netns list 2>/dev/null | awk '{print $1}'); do
    case "$name" in tb-*-*) ;; *) continue ;; esac
    tag=${name##*-}
    for pid in $test_pids; do
      if [ "$((pid % 100000))" = "$tag" ] && ! kill -0 "$pid" 2>/dev/null; then
        ip netns del "$name" 2>/dev/null && echo "removed network namespace $name, left by a stopped test"
        break
      fi
    done
  done
}

stop_groups() {
  local group
  note_namespace_tests
  for group in "${groups[@]}"; do
    kill -TERM -- "-$group" 2>/dev/null || true
  done
  for group in "${groups[@]}"; do
    # Bounded: a group still there after 10 s is killed outright.
    for _ in $(seq 100); do kill -0 -- "-$group" 2>/dev/null || break; sleep 0.1; done
    kill -KILL -- "-$group" 2>/dev/null || true
  done
  groups=()
  remove_left_namespaces
}
finish() {
  stop_groups
  if [ "${STRESS_CI_KEEP:-0}" = 1 ]; then
    echo "clones kept in $work"
  elif [ -n "${STRESS_CI_WORK:-}" ]; then
    rm -rf "$work/ci" "$work/load"  # a named folder keeps the logs and whatever else it holds
  else
    rm -rf "$work"
  fi
}
trap finish EXIT
trap 'exit 130' INT TERM

# Starts "$@" in a process group of its own (its id is its pid) and remembers the group.
start_group() {
  setsid "$@" </dev/null &
  groups+=("$!")
}

clone() {
  git clone -q --no-checkout "$source_repo" "$1"
  git -C "$1" checkout -q --detach "$commit"
}

loadavg() { cut -d' ' -f1-3 /proc/loadavg; }

phase_times=()
note_phase() { phase_times+=("$(printf '%-34s %6d s' "$1" "$2")"); }

echo "stress CI of $ref ($commit) in $work, load shape $load_shape"
start=$SECONDS
clone "$work/ci"
[ "$load_shape" = busy ] || clone "$work/load"
note_phase "clone" $((SECONDS - start))

cores=$(nproc)
load_started=$SECONDS
for _ in $(seq "$cores"); do
  start_group bash -c 'while :; do :; done'
done
if [ "$load_shape" = busy+suite ]; then
  # The second checkout's suite, again and again while CI runs; its own failures are no concern
  # here (it is load), so they are only counted in its log.
  start_group bash -c 'cd "$1" && while :; do bash scripts/test.sh >>"$2" 2>&1 || echo "LOAD SUITE FAILED" >>"$2"; done' \
    load "$work/load" "$work/load-suite.log"
  echo "load: $cores busy loops and a second checkout's suite; load average now $(loadavg)"
else
  echo "load: $cores busy loops; load average now $(loadavg)"
fi

# CI in the background, so that an interrupt reaches this script at once; its output is followed
# until it ends. Meanwhile the load average is sampled, and the namespace tests noted, so that the
# namespaces of one stopped at the end can be told by their owner's id. The 1-minute average takes a
# minute to catch up with the load, so its low is counted only from the load's first minute on;
# before that it would still show the quiet machine.
start=$SECONDS
start_group bash -c 'cd "$1" && CI=true exec timeout --kill-after=60 "$2" bash .ci/run >"$3" 2>&1' \
  ci "$work/ci" "$limit" "$work/ci.log"
ci=$!
tail -n +1 -F --pid="$ci" "$work/ci.log" 2>/dev/null &
follower=$!
result=0
load_low=
load_high=
while kill -0 "$ci" 2>/dev/null; do
  note_namespace_tests
  now=$(cut -d' ' -f1 /proc/loadavg)
  if [ $((SECONDS - load_started)) -ge 60 ]; then
    if [ -z "$load_low" ] || awk "BEGIN { exit !($now < $load_low) }"; then load_low=$now; fi
  fi
  if [ -z "$load_high" ] || awk "BEGIN { exit !($now > $load_high) }"; then load_high=$now; fi
  sleep 5
done
wait "$ci" || result=$?
wait "$follower" || true  # the output follows to its end
note_phase ".ci/run under load" $((SECONDS - start))
load_seen=$(loadavg)
stop_groups

echo
echo "== stress CI of $ref ($commit)"
grep -E '^== phase ' "$work/ci.log" || true
printf '%s\n' "${phase_times[@]}"
grep -E 'tests passed|tests failed' "$work/ci.log" || true
echo "load average (1 min) sampled every 5 s while CI ran: ${load_low:-?} to $load_high (the low from the load's first minute on); at the end: $load_seen"
if [ "$load_shape" = busy+suite ]; then
  echo "second suite runs that failed: $(grep -c 'LOAD SUITE FAILED' "$work/load-suite.log" 2>/dev/null || true)"
fi
if [ "$result" -eq 0 ]; then
  echo "RESULT: green"
elif [ "$result" -eq 124 ]; then
  echo "RESULT: CI did not end within $limit s"
else
  echo "RESULT: red (exit $result)"
fi
exit "$result"
