# Sourced by scripts/test: runs its phases, times them and prints what they cost at the end.

MRV_PHASES=()
MRV_CTEST_LOGS=()

MRV_TIMES="$(mktemp)"
trap 'rm -f "$MRV_TIMES"' EXIT

# The CPU seconds (user and system) of every child this shell has waited for, with their own children.
# `times` runs here, in this shell: in a command substitution it would report the subshell's children.
mrv_child_cpu() {
  times >"$MRV_TIMES"
  MRV_CPU="$(awk 'NR == 2 { split($1, u, "m"); split($2, s, "m"); printf "%.1f", u[1] * 60 + u[2] + s[1] * 60 + s[2] }' \
    "$MRV_TIMES")"
}

# phase NAME COMMAND...: runs the command and notes its wall and CPU time; a failure prints what ran
# so far and ends the script with the command's exit code.
phase() {
  local name="$1"
  shift
  local start cpu rc=0
  start="$(date +%s.%N)"
  mrv_child_cpu
  cpu="$MRV_CPU"
  echo "== $name"
  "$@" || rc=$?
  local wall used
  wall="$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.0f", b - a }')"
  mrv_child_cpu
  used="$(awk -v a="$cpu" -v b="$MRV_CPU" 'BEGIN { printf "%.0f", b - a }')"
  MRV_PHASES+=("$(printf '%-12s %6s s wall %7s s CPU' "$name" "$wall" "$used")")
  if [ "$rc" -ne 0 ]; then
    echo "== $name FAILED (exit code $rc)"
    phase_summary
    exit "$rc"
  fi
}

# mrv_ctest BUILD [ARGS...]: the tests of a build tree, as many entries at once as there are cores.
mrv_ctest() {
  local build="$1"
  shift
  local log="$build/ctest-output.txt"
  MRV_CTEST_LOGS+=("$log")
  ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "$@" | tee "$log"
}

# A tree configured with another compiler is made again: CMake keeps the compiler of a tree's first
# configuration.
mrv_clang_tree() {
  local cache="$1/CMakeCache.txt"
  if [ -f "$cache" ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++-16$' "$cache"; then
    rm -rf "$1"
  fi
}

# Prints the figures; sed takes the first lines of each list, where head would leave its writer a
# broken pipe that pipefail turns into the script's failure.
phase_summary() {
  local log
  for log in "${MRV_CTEST_LOGS[@]}"; do
    [ -f "$log" ] || continue
    echo
    echo "Slowest test programs of $(basename "$(dirname "$log")") (seconds, all their entries):"
    # "  3/52 Test  #7: test_app.2of4 ....   Passed  212.35 sec"
    sed -nE 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ .]+)(\.[^ ]*)? \.*[^0-9]* +([0-9.]+) sec$/\1 \3/p' "$log" |
      awk '{ t[$1] += $2 } END { for (p in t) printf "%8.1f  %s\n", t[p], p }' | sort -rn | sed -n 1,15p
  done
  for log in "${MRV_CTEST_LOGS[@]}"; do
    [ -f "$log" ] && grep -q -e ': Failure$' -e '^\[  FAILED  \]' "$log" || continue
    echo
    echo "Failed checks of $(basename "$(dirname "$log")") (each with the lines that follow it):"
    # gtest writes "file:line: Failure" and the check's values on the lines after it; the run's own
    # log can be long enough that a reader of its ends alone would not see them.
    awk '/: Failure$/ { n = 8 } n > 0 { print; n--; next } /^\[  FAILED  \]/ { print }' "$log" | sed -n 1,120p
  done
  if [ -f "$ROOT/build/test/.ninja_log" ]; then
    echo
    echo "Costliest sources to compile in build/test (seconds, their last build):"
    awk -F'\t' 'NR > 1 && $4 ~ /\.o$/ { t[$4] = ($2 - $1) / 1000 } END { for (o in t) printf "%8.1f  %s\n", t[o], o }' \
      "$ROOT/build/test/.ninja_log" | sort -rn | sed -n 1,10p
  fi
  echo
  echo "Phases:"
  printf '  %s\n' "${MRV_PHASES[@]}"
}
