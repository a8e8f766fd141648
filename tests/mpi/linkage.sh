#!/bin/sh
# Usage: linkage.sh SERIAL MPI — fails unless only the MPI program links libmpi.
set -u
if ldd "$1" | grep -q libmpi; then
    echo "$1 links MPI:"; ldd "$1" | grep libmpi
    exit 1
fi
if ! ldd "$2" | grep -q libmpi; then
    echo "$2 does not link MPI"
    exit 1
fi
