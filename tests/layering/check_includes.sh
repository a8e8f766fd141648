#!/bin/sh
# Fails when a file of src/X includes a header of a folder that X may not depend on.
# Usage: check_includes.sh SRC_DIR
set -u
src=${1:?usage: check_includes.sh SRC_DIR}

# Direct dependencies of each folder; what they depend on is allowed too.
direct() {
    case $1 in
    base) echo "" ;;
    pipeline | dbm | zeda) echo "base" ;;
    model) echo "dbm base" ;;
    compiler) echo "zeda model" ;;
    storage) echo "model pipeline" ;;
    search) echo "storage pipeline" ;;
    smc) echo "model pipeline" ;;
    checker) echo "search compiler smc" ;;
    driver) echo "checker" ;;
    *) echo "" ;;
    esac
}

# Transitive closure, the folder itself included.
allowed() {
    seen=" $1 "
    changed=1
    while [ $changed = 1 ]; do
        changed=0
        for have in $seen; do
            for dep in $(direct "$have"); do
                case "$seen" in
                *" $dep "*) ;;
                *)
                    seen="$seen$dep "
                    changed=1
                    ;;
                esac
            done
        done
    done
    echo "$seen"
}

folders="base pipeline dbm zeda model compiler storage search smc checker driver"
status=0
for dir in $folders; do
    [ -d "$src/$dir" ] || continue
    ok=$(allowed "$dir")
    for file in "$src/$dir"/*; do
        [ -f "$file" ] || continue
        for used in $(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([a-z_]*\)\/.*/\1/p' "$file" | sort -u); do
            case " $folders " in *" $used "*) ;; *) continue ;; esac
            case " $ok " in
            *" $used "*) ;;
            *)
                echo "${file#$src/} includes $used/, which $dir may not depend on"
                status=1
                ;;
            esac
        done
    done
done
exit $status
