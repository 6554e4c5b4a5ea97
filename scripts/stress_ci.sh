#!/usr/bin/env bash
# Runs CI (.ci/run) on a fresh clone of this repository while the machine is kept busy: one busy
# loop per core, and a second fresh clone running scripts/test.sh over and over. Prints each
# phase's time, the load average seen, and CI's result; stops every process group it started when
# CI ends, fails, runs past its limit or the script is interrupted, and removes both clones.
#   scripts/stress_ci.sh [REF]     REF: a branch, tag or commit of this repository (default main)
# Environment: STRESS_CI_LIMIT_S bounds the whole CI run (default 14400); STRESS_CI_KEEP=1 keeps
# the clones (their path is printed); TMPDIR is where the clones go; STRESS_CI_WORK names a folder
# for them instead, where an earlier run's clones and logs are replaced and anything else is left
# (the same paths run after run let a compiler cache reuse the unity sources, which name their
# parts by absolute path); TALLYBROOK_JOBS is passed on to both checkouts' builds.
set -euo pipefail
cd "$(dirname "$0")/.."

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

stop_groups() {
  local group
  for group in "${groups[@]}"; do
    kill -TERM -- "-$group" 2>/dev/null || true
  done
  for group in "${groups[@]}"; do
    # Bounded: a group still there after 10 s is killed outright.
    for _ in $(seq 100); do kill -0 -- "-$group" 2>/dev/null || break; sleep 0.1; done
    kill -KILL -- "-$group" 2>/dev/null || true
  done
  groups=()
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

echo "stress CI of $ref ($commit) in $work"
start=$SECONDS
clone "$work/ci"
clone "$work/load"
note_phase "clone (both)" $((SECONDS - start))

cores=$(nproc)
for _ in $(seq "$cores"); do
  start_group bash -c 'while :; do :; done'
done
# The second checkout's suite, again and again while CI runs; its own failures are no concern
# here (it is load), so they are only counted in its log.
start_group bash -c 'cd "$1" && while :; do bash scripts/test.sh >>"$2" 2>&1 || echo "LOAD SUITE FAILED" >>"$2"; done' \
  load "$work/load" "$work/load-suite.log"
echo "load: $cores busy loops and a second checkout's suite; load average now $(loadavg)"

# CI in the background, so that an interrupt reaches this script at once; its output is followed
# until it ends.
start=$SECONDS
start_group bash -c 'cd "$1" && CI=true exec timeout --kill-after=60 "$2" bash .ci/run >"$3" 2>&1' \
  ci "$work/ci" "$limit" "$work/ci.log"
ci=$!
tail -n +1 -F --pid="$ci" "$work/ci.log" 2>/dev/null &
result=0
wait "$ci" || result=$?
wait $! || true  # the output follows to its end
note_phase ".ci/run under load" $((SECONDS - start))
load_seen=$(loadavg)
stop_groups

echo
echo "== stress CI of $ref ($commit)"
grep -E '^== phase ' "$work/ci.log" || true
printf '%s\n' "${phase_times[@]}"
grep -E 'tests passed|tests failed' "$work/ci.log" || true
echo "load average at the end: $load_seen; second suite runs that failed: $(grep -c 'LOAD SUITE FAILED' "$work/load-suite.log" 2>/dev/null || true)"
if [ "$result" -eq 0 ]; then
  echo "RESULT: green"
elif [ "$result" -eq 124 ]; then
  echo "RESULT: CI did not end within $limit s"
else
  echo "RESULT: red (exit $result)"
fi
exit "$result"
