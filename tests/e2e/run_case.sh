#!/usr/bin/env bash
# Runs one end-to-end case: run_case.sh KALMURCHECK CASE_FILE
#
# The case file is a bash script, sourced in a scratch copy of its folder, that runs the program
# with the helpers below and states what it expects. A case fails when any expectation fails.
#
#   kc ARGS...              run kalmurcheck (argv[0] "kalmurcheck", or $KC_NAME) under timeout;
#                           sets $out, $err (CPU and memory figures masked as "#") and $status
#   kc_pty ARGS...          the same on a pseudo-terminal; stdout and stderr arrive merged in $out
#   kc_interrupt TEXT ARGS...  run in the background, send SIGINT once stdout holds TEXT
#   expect_status N
#   expect_out TEXT, expect_err TEXT                 exact
#   expect_out_prefix TEXT, expect_err_prefix TEXT   the output starts with TEXT
#   expect_out_has TEXT, expect_err_has TEXT         TEXT occurs somewhere
#   expect_out_lacks TEXT                            TEXT occurs nowhere
#   expect_out_match REGEX                           bash regular expression
#   fail MESSAGE
#   covers N P                the N-th interval "...) in [lo,hi]" of stdout holds P
#
# With KALMUR_E2E_BLESS=1 a failed expect_status, expect_out or expect_err whose argument is one literal
# on a line of its own is rewritten in the case file with what the program gave, for review in the diff.
# Other failed expectations (patterns, texts built from variables, lines that meet different results)
# still fail.
set -uo pipefail
kalmurcheck=$(realpath "$1")
case_file=$(realpath "$2")
limit=${KALMUR_E2E_TIMEOUT:-120}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$(dirname "$case_file")/." "$work/"
cd "$work" || exit 1
unset KALMUR_COMPILE_ONLY KALMUR_OLD_SYNTAX

failures=0
last=""
out=""
err=""
status=0

# Reads a file into a variable, trailing line ends included.
slurp() { IFS= read -r -d '' "$1" <"$2" || true; }

mask() {
    sed -E -e 's/^( -- CPU user time used : ).* ms$/\1# ms/' \
        -e 's/^( -- (Virtual|Resident) memory used : ).* KiB$/\1# KiB/' "$1"
}

kc() {
    last="kalmurcheck $*"
    timeout "$limit" bash -c 'exec -a "$0" "$@"' "${KC_NAME:-kalmurcheck}" "$kalmurcheck" "$@" >stdout.txt 2>stderr.txt
    status=$?
    mask stdout.txt >stdout.masked
    slurp out stdout.masked
    slurp err stderr.txt
}

kc_pty() {
    last="kalmurcheck $* (on a terminal)"
    local command
    command=$(printf '%q ' exec -a kalmurcheck "$kalmurcheck" "$@")
    # script runs the command with $SHELL, which may be a shell without exec -a (CI has none set)
    SHELL=/bin/bash timeout "$limit" script -qec "$command" /dev/null >stdout.txt 2>stderr.txt </dev/null
    status=$?
    slurp out stdout.txt
    slurp err stderr.txt
}

kc_interrupt() {
    local text=$1
    shift
    last="kalmurcheck $* (interrupted)"
    # Emptied here, not by the background job's redirection: the wait below could otherwise find the
    # text in the output of a run before and interrupt this one before it catches the signal.
    : >stdout.txt
    # Job control gives the program its own process group, in which SIGINT is not ignored.
    set -m
    bash -c 'exec -a kalmurcheck "$@"' kalmurcheck "$kalmurcheck" "$@" >stdout.txt 2>stderr.txt &
    local pid=$!
    set +m
    local waited=0
    while ! grep -qF -- "$text" stdout.txt && [ $waited -lt $((limit * 10)) ]; do
        sleep 0.1
        waited=$((waited + 1))
    done
    kill -INT "$pid" 2>/dev/null
    if ! timeout "$limit" tail --pid="$pid" -f /dev/null; then
        kill -KILL "$pid" 2>/dev/null
    fi
    wait "$pid"
    status=$?
    slurp out stdout.txt
    slurp err stderr.txt
}

fail() {
    echo "FAIL [$last]: $1"
    failures=$((failures + 1))
}

# covers N P: the N-th "...) in [lo,hi]" interval of stdout holds P.
covers() {
    grep -o ') in \[[^]]*\]' <<<"$out" | sed -n "$1p" |
        awk -F'[][,]' -v p="$2" '{ found = 1; if (!($2 <= p && p <= $3)) exit 1 } END { if (!found) exit 1 }' ||
        fail "interval $1 does not hold $2"
}

show() { printf '%s' "$1" | cat -A | sed 's/^/    | /'; }

# bless FRAME TEXT: the expect_* call FRAME frames above bless's caller is to read TEXT (already quoted);
# succeeds when that can be done by rewriting its line of the case file.
declare -A blessed=()
declare -A kept=()
bless() {
    local frame=$(($1 + 1)) line q="'"
    [ "${KALMUR_E2E_BLESS:-0}" != 0 ] || return 1
    line=${BASH_LINENO[frame]}
    [ "${BASH_SOURCE[frame + 1]}" = "$case_file" ] || return 1
    local text
    text=$(sed -n "${line}p" "$case_file")
    # A number, "", '...', "..." without expansions, or $'...'.
    local literal="([0-9]+|\"\"|${q}[^${q}]*${q}|\"[^\"\$\`\\\\]*\"|\\\$${q}([^${q}\\\\]|\\\\.)*${q})"
    local pattern="^([[:space:]]*)${FUNCNAME[frame]}[[:space:]]+${literal}[[:space:]]*\$"
    if ! [[ $text =~ $pattern ]]; then
        echo "not blessed [$last]: line $line holds no single literal"
        return 1
    fi
    local rewritten="${BASH_REMATCH[1]}${FUNCNAME[frame]} $2"
    if [ -n "${blessed[$line]+set}" ] && [ "${blessed[$line]}" != "$rewritten" ]; then
        echo "not blessed [$last]: line $line meets different results"
        return 1
    fi
    blessed[$line]=$rewritten
}

# Notes that the expect_* call FRAME frames above the caller held; a blessed line must hold every time.
held() {
    [ "${KALMUR_E2E_BLESS:-0}" != 0 ] && kept[${BASH_LINENO[$1 + 1]}]=1
    return 0
}

# The text as a bash literal: "" or $'...'.
quote() {
    local s=$1
    if [ -z "$s" ]; then
        printf '""'
        return
    fi
    s=${s//\\/\\\\}
    s=${s//\'/\\\'}
    s=${s//$'\n'/\\n}
    s=${s//$'\t'/\\t}
    s=${s//$'\r'/\\r}
    s=${s//$'\33'/\\033}
    printf "\$'%s'" "$s"
}

# Writes the blessed lines into the case file, unless one of them also held its old text.
write_blessed() {
    [ ${#blessed[@]} -gt 0 ] || return 0
    local line
    for line in "${!blessed[@]}"; do
        if [ -n "${kept[$line]+set}" ]; then
            echo "not blessed: line $line of $case_file held its old text in another run"
            failures=$((failures + 1))
            return 0
        fi
    done
    local -a lines
    mapfile -t lines <"$case_file"
    for line in $(printf '%s\n' "${!blessed[@]}" | sort -n); do
        lines[line - 1]=${blessed[$line]}
        echo "blessed $case_file:$line"
    done
    printf '%s\n' "${lines[@]}" >"$case_file"
}

expect_status() {
    if [ "$status" = "$1" ]; then
        held 0
    elif ! bless 0 "$status"; then
        fail "status $status, expected $1"
    fi
}

compare() { # name actual expected mode
    local ok=1
    case $4 in
    exact) [ "$2" == "$3" ] || ok=0 ;;
    prefix) [[ "$2" == "$3"* ]] || ok=0 ;;
    has) [[ "$2" == *"$3"* ]] || ok=0 ;;
    lacks) [[ "$2" != *"$3"* ]] || ok=0 ;;
    match) [[ "$2" =~ $3 ]] || ok=0 ;;
    esac
    if [ $ok = 1 ]; then
        held 1
    elif [ "$4" = exact ] && bless 1 "$(quote "$2")"; then
        :
    else
        fail "$1 ($4)"
        echo "  expected:"
        show "$3"
        echo "  actual:"
        show "$2"
    fi
}

expect_out() { compare stdout "$out" "$1" exact; }
expect_err() { compare stderr "$err" "$1" exact; }
expect_out_prefix() { compare stdout "$out" "$1" prefix; }
expect_err_prefix() { compare stderr "$err" "$1" prefix; }
expect_out_has() { compare stdout "$out" "$1" has; }
expect_err_has() { compare stderr "$err" "$1" has; }
expect_out_lacks() { compare stdout "$out" "$1" lacks; }
expect_out_match() { compare stdout "$out" "$1" match; }

# shellcheck source=/dev/null
source "$case_file"
write_blessed

if [ $failures -gt 0 ]; then
    echo "$failures expectation(s) failed"
    exit 1
fi
