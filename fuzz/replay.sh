#!/bin/sh
# replay.sh HARNESS DIR...: runs every file in the directories once through the harness, without
# mutation. Fails when the harness fails on one of them, or when there is nothing to replay.
set -eu
harness=$1
shift
files=$(find "$@" -type f 2>/dev/null | sort || true)
if [ -z "$files" ]; then
    echo "nothing to replay in $*" >&2
    exit 1
fi
# The file names hold no blanks: they are the corpus names and the fuzzer's artifact names.
# shellcheck disable=SC2086
exec "$harness" $files
