#!/usr/bin/env bash
# Runs one case of kalmurcheck-mpi: run_mpi_case.sh KALMURCHECK KALMURCHECK_MPI MPIEXEC CASE_FILE
#
# The case file is a bash script, sourced in a scratch folder holding the statistical fixtures and
# data/, that states what it expects:
#
#   serial ARGS...      run kalmurcheck; sets $out, $err, $status
#   mpi NP ARGS...      run kalmurcheck-mpi on NP processes under mpirun and timeout; the same
#   mpi_async NAME NP ARGS..., mpi_join NAME
#                       the same run in the background; mpi_join waits for it and sets the same
#   expect_status N, expect_failure (any status but 0)
#   expect_out TEXT     exact standard output
#   expect_out_has TEXT, expect_err_has TEXT, expect_out_lacks TEXT
#   expect_count TEXT N standard output holds TEXT exactly N times
#   runs_of N           the run count of the N-th "(... runs)" text of $out, into $runs
#   fail MESSAGE
set -uo pipefail
serial_program=$(realpath "$1")
mpi_program=$(realpath "$2")
mpiexec=$3
case_file=$(realpath "$4")
here=$(cd "$(dirname "$0")" && pwd)
limit=120

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$here"/../e2e/cases/statistics/*.xta "$here"/data/* "$work/"
cd "$work" || exit 1
# Cases that call mpiexec themselves, one run at a time, share the case's own session directory (see mpi).
OMPI_MCA_orte_tmpdir_base=$(mktemp -d "$work/ompi.XXXXXX")
export OMPI_MCA_orte_tmpdir_base
unset KALMUR_COMPILE_ONLY KALMUR_OLD_SYNTAX KALMUR_DUMP_STATE

failures=0
last=""
out=""
err=""
status=0
tag=""

slurp() { IFS= read -r -d '' "$1" <"$2" || true; }

serial() {
    last="kalmurcheck $*"
    timeout "$limit" "$serial_program" "$@" >stdout.txt 2>stderr.txt
    status=$?
    slurp out stdout.txt
    slurp err stderr.txt
}

mpi() {
    local np=$1 session
    shift
    last="mpirun -np $np kalmurcheck-mpi $*"
    # A session directory of its own: Open MPI's shared one under /tmp is made and removed by every
    # mpirun, and one that starts while another ends can fail in orte_init ("Error: File exists").
    session=$(mktemp -d "$work/ompi.XXXXXX")
    # Open MPI's own allocations would show as leaks under LeakSanitizer.
    timeout "$limit" "$mpiexec" --allow-run-as-root --oversubscribe --mca orte_tmpdir_base "$session" \
        -x ASAN_OPTIONS=detect_leaks=0 -np "$np" "$mpi_program" "$@" >"${tag}stdout.txt" 2>"${tag}stderr.txt"
    status=$?
    slurp out "${tag}stdout.txt"
    slurp err "${tag}stderr.txt"
}

# Runs that need no other's output go side by side: mpirun's start-up dominates a small case. A run
# starts once the side-by-side runs hold at most KALMUR_MPI_PROCESSES processes with it (default 8),
# so that a case does not crowd a small machine: each process's start-up is CPU work under the
# sanitizers.
process_budget=${KALMUR_MPI_PROCESSES:-8}
declare -A async_processes=()

async_running() {
    local pid
    running=0
    for pid in "${!async_processes[@]}"; do
        if kill -0 "$pid" 2>/dev/null; then
            running=$((running + async_processes[$pid]))
        else
            unset "async_processes[$pid]"
        fi
    done
}

mpi_async() {
    local name=$1
    shift
    async_running
    while [ "$running" -gt 0 ] && [ $((running + $1)) -gt "$process_budget" ]; do
        sleep 0.1
        async_running
    done
    (
        tag="$name."
        mpi "$@"
        printf '%s' "$status" >"$name.status"
        printf '%s' "$last" >"$name.last"
    ) &
    eval "async_$name=$!"
    async_processes[$!]=$1
}

mpi_join() {
    local pid_name="async_$1"
    wait "${!pid_name}"
    slurp status "$1.status"
    slurp last "$1.last"
    slurp out "$1.stdout.txt"
    slurp err "$1.stderr.txt"
}

fail() {
    echo "FAILED: $last"
    echo "  $1"
    failures=$((failures + 1))
}

show() { printf '%s' "$1" | head -c 3000 | sed 's/^/    | /'; echo; }

expect_status() {
    if [ "$status" != "$1" ]; then
        fail "status $status, expected $1"
        echo "  stderr:"; show "$err"
    fi
}

expect_failure() {
    if [ "$status" = 0 ]; then fail "status 0, expected a failure"; fi
    if [ "$status" = 124 ]; then fail "timed out"; fi
}

expect_out() {
    if [ "$out" != "$1" ]; then
        fail "standard output differs"
        echo "  expected:"; show "$1"
        echo "  got:"; show "$out"
    fi
}

expect_out_has() {
    if [[ "$out" != *"$1"* ]]; then
        fail "standard output lacks: $1"
        echo "  got:"; show "$out"
    fi
}

expect_out_lacks() {
    if [[ "$out" == *"$1"* ]]; then fail "standard output holds: $1"; fi
}

expect_err_has() {
    if [[ "$err" != *"$1"* ]]; then
        fail "standard error lacks: $1"
        echo "  got:"; show "$err"
    fi
}

expect_count() {
    local rest=$out count=0
    while [[ "$rest" == *"$1"* ]]; do
        rest=${rest#*"$1"}
        count=$((count + 1))
    done
    if [ "$count" != "$2" ]; then fail "standard output holds \"$1\" $count times, expected $2"; fi
}

runs_of() {
    local rest=$out i=0
    runs=""
    while [[ "$rest" =~ \(([0-9]+)\ runs\) ]]; do
        i=$((i + 1))
        if [ "$i" = "$1" ]; then
            runs=${BASH_REMATCH[1]}
            return
        fi
        rest=${rest#*"${BASH_REMATCH[0]}"}
    done
    fail "no run count number $1"
}

# shellcheck disable=SC1090
source "$case_file"

if [ "$failures" -gt 0 ]; then
    echo "$failures expectation(s) failed"
    exit 1
fi
