#!/usr/bin/env bash
# Statistical answers of kalmurcheck-mpi against exact ones:
#   statistical_oracle.sh TEST_CHECKER KALMURCHECK_MPI MPIEXEC NP [COUNT]
# TEST_CHECKER writes COUNT random Markov chains (4; 100 under KALMUR_SOAK), the queries asked of each
# and their exact answers (StatisticalDifferential.exportsMarkovChainsForTheMpiProgram); NP processes
# answer them. Each estimate's interval, widened by a quarter, must hold the exact probability, each
# test must end with its known status, and each expected extreme must lie within its tolerance of the
# exact mean: the checks and tolerances of the serial test.
set -uo pipefail
test_checker=$1
program=$2
mpiexec=$3
np=$4
default=4
[ -n "${KALMUR_SOAK:-}" ] && [ "${KALMUR_SOAK}" != 0 ] && default=100
count=${5:-$default}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A session directory of its own: Open MPI's shared one under /tmp is made and removed by every mpirun,
# and one that starts while another ends can fail in orte_init ("Error: File exists").
OMPI_MCA_orte_tmpdir_base=$(mktemp -d "$work/ompi.XXXXXX")
export OMPI_MCA_orte_tmpdir_base
if ! KALMUR_SMC_EXPORT=$work KALMUR_SMC_EXPORT_COUNT=$count "$test_checker" \
    --gtest_filter=StatisticalDifferential.exportsMarkovChainsForTheMpiProgram >"$work/export.log" 2>&1; then
    cat "$work/export.log"
    exit 1
fi

failures=0
seed=1
for expect in "$work"/net-*.expect; do
    name=${expect%.expect}
    model=$name.xta
    [ -f "$model" ] || model=$name.xml
    # Open MPI's own allocations would show as leaks under LeakSanitizer.
    timeout 300 "$mpiexec" --allow-run-as-root --oversubscribe -x ASAN_OPTIONS=detect_leaks=0 -np "$np" \
        "$program" -r "$seed" -a 0.001 -B 0.001 "$model" "$name.q" >"$name.out" 2>"$name.err"
    status=$?
    if [ "$status" != 0 ]; then
        echo "FAIL: $(basename "$model") ended with status $status"
        cat "$name.err"
        failures=$((failures + 1))
        continue
    fi
    # Pairs each expectation with the verdict and the interval or value of its property, in order.
    if ! awk -v model="$(basename "$model")" '
        FNR == NR { want[++wanted] = $0; next }
        /^ -- Property is / { verdict[++answered] = ($4 == "NOT") ? "not-satisfied" : "satisfied" }
        / E\((max|min)\) = / { value[answered] = $NF }
        / in \[[^,]*,[^]]*\]$/ {
            text = $0
            sub(/.* in \[/, "", text)
            sub(/\]$/, "", text)
            split(text, bound, ",")
            low[answered] = bound[1]
            high[answered] = bound[2]
        }
        END {
            bad = 0
            if (answered != wanted) {
                printf "FAIL: %s: %d answers for %d queries\n", model, answered, wanted
                exit 1
            }
            for (i = 1; i <= wanted; ++i) {
                split(want[i], field, " ")
                if (field[1] == "estimate") {
                    if (verdict[i] != "satisfied" || !(i in low)) {
                        printf "FAIL: %s: query %d gave no estimate\n", model, i
                        bad = 1
                        continue
                    }
                    half = (high[i] - low[i]) / 2
                    middle = (high[i] + low[i]) / 2
                    distance = field[2] - middle
                    if (distance < 0) distance = -distance
                    if (distance > 1.25 * half + 1e-6) {
                        printf "FAIL: %s: query %d: [%s,%s] far from the exact %s\n", model, i, low[i],
                               high[i], field[2]
                        bad = 1
                    }
                } else if (field[1] == "expected") {
                    distance = value[i] - field[2]
                    if (distance < 0) distance = -distance
                    if (verdict[i] != "satisfied" || !(i in value) || distance > field[3] + 1e-5) {
                        printf "FAIL: %s: query %d: %s far from the exact %s\n", model, i, value[i], field[2]
                        bad = 1
                    }
                } else if (verdict[i] != field[1]) {
                    printf "FAIL: %s: query %d is %s, not %s\n", model, i, verdict[i], field[1]
                    bad = 1
                }
            }
            exit bad
        }' "$expect" "$name.out"; then
        echo "--- $(basename "$name.q"):"
        cat "$name.q"
        failures=$((failures + 1))
    fi
    seed=$((seed + 1))
done
checked=$(ls "$work"/net-*.expect | wc -l)
echo "$checked networks on $np processes, $failures failed"
[ "$failures" = 0 ]
