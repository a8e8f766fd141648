#!/usr/bin/env bash
# Writes one big or hostile model (and its query file) for the end-to-end cases and scripts/soak:
#   generate.sh KIND N OUT      OUT.xta (or OUT.xml) and OUT.q
# KIND: decls (N one-line int declarations), locations (a template with N locations), comment (an
# N-byte line comment), ident (an N-character identifier), processes, clocks, channels (N instances,
# each with a clock or a channel in the clock and channel kinds), chanarray (N instances of one
# template, each sending on its own cell of a channel array and receiving on the next one's), io (N
# processes, each with its own channel named in an IO declaration of its own), array (an int array of N cells),
# select (an edge selecting over N values), forall (a guard forall over N values), instances (N explicit
# instance declarations), orchain (a query of N disjuncts), orquery (a query of N disjuncts over one
# process), andguard (a guard of N clock constraints), sum (an initialiser of N terms), nested (N
# nested parentheses), xml (an XML model whose declaration text holds an N-byte comment), arrays (N int
# arrays of 1000 cells each), calls (N levels of functions, each calling the one below three times, the
# lowest resetting a clock; called on edges never taken, so running them costs nothing), receivers (N
# instances of a scalarset template, each receiving a broadcast and writing its own cell), elseif (a
# function whose body is a chain of N else-if links), fields (a struct type of N fields, one per line).
# Only bash and awk are used, so the suite needs nothing more.
set -euo pipefail
kind=$1 n=$2 out=$3
q="$out.q"
echo 'E<> P0.b' >"$q"
template='process T() { clock x; state a, b; init a; trans a -> b { guard x >= 1; }; }'
case $kind in
decls)
    awk -v n="$n" 'BEGIN { for (i = 0; i < n; i++) printf "int v%d;\n", i;
        print "process P0() { state a, b; init a; trans a -> b { guard v0 == 0; }; }"; print "system P0;" }' >"$out.xta" ;;
locations)
    awk -v n="$n" 'BEGIN { printf "process P0() {\nstate a, b"; for (i = 0; i < n; i++) printf ",\nl%d", i;
        print ";\ninit a;\ntrans a -> b {};\n}\nsystem P0;" }' >"$out.xta" ;;
comment)
    { printf '//'; head -c "$n" /dev/zero | tr '\0' 'c'; printf '\nprocess P0() { state a, b; init a; trans a -> b {}; }\nsystem P0;\n'; } >"$out.xta" ;;
ident)
    { printf 'int '; head -c "$n" /dev/zero | tr '\0' 'v'; printf ';\nprocess P0() { state a, b; init a; trans a -> b {}; }\nsystem P0;\n'; } >"$out.xta" ;;
processes | clocks | channels)
    # The initial state answers the query: the case measures reading and compiling, not the search.
    echo 'E<> P0.a' >"$q"
    awk -v n="$n" -v kind="$kind" 'BEGIN {
        local = kind == "clocks" ? "clock x; " : (kind == "channels" ? "chan c; " : "")
        for (i = 0; i < n; i++) printf "process P%d() { %sstate a, b; init a; trans a -> b {}; }\n", i, local
        printf "system P0"; for (i = 1; i < n; i++) printf ", P%d", i; print ";" }' >"$out.xta" ;;
io)
    echo 'E<> P0.a' >"$q"
    awk -v n="$n" 'BEGIN {
        for (i = 0; i < n; i++) printf "chan c%d;\nprocess P%d() { state a, b; init a; trans a -> b { sync c%d; }; }\n", i, i, i
        printf "system P0"; for (i = 1; i < n; i++) printf ", P%d", i; print ";"
        for (i = 0; i < n; i++) printf "IO P%d { c%d }\n", i, i }' >"$out.xta" ;;
chanarray)
    echo 'E<> P(0).a' >"$q"
    printf 'const int N = %s;\nchan c[N];\nprocess P(const int[0, N - 1] i) {\nstate a, b, d;\ninit a;\n%s\n}\nsystem P;\n' \
        "$n" 'trans a -> b { sync c[i]!; }, a -> d { sync c[(i + 1) % N]?; };' >"$out.xta" ;;
instances)
    echo 'E<> P0.a' >"$q"
    awk -v n="$n" -v t="$template" 'BEGIN { print "process T(const int k) { state a, b; init a; trans a -> b { guard k >= 0; }; }"
        for (i = 0; i < n; i++) printf "P%d = T(%d);\n", i, i
        printf "system P0"; for (i = 1; i < n; i++) printf ", P%d", i; print ";" }' >"$out.xta" ;;
array)
    printf 'int a[%s];\nprocess P0() { state a, b; init a; trans a -> b {}; }\nsystem P0;\n' "$n" >"$out.xta" ;;
arrays)
    awk -v n="$n" 'BEGIN { for (i = 0; i < n; i++) printf "int a%d[1000];\n", i
        print "process P0() { state a, b; init a; trans a -> b {}; }"; print "system P0;" }' >"$out.xta" ;;
select)
    printf 'int v;\nprocess P0() { state a, b; init a; trans a -> b { select i : int[0, %s]; assign v = i; }; }\nsystem P0;\n' \
        "$((n - 1))" >"$out.xta" ;;
forall)
    printf 'clock x;\nprocess P0() { state a, b; init a; trans a -> b { guard forall (i : int[0, %s]) x >= 1; }; }\nsystem P0;\n' \
        "$((n - 1))" >"$out.xta" ;;
orchain)
    awk -v n="$n" 'BEGIN { for (i = 0; i < n; i++) printf "process P%d() { state a, b; init a; trans a -> b {}; }\n", i
        printf "system P0"; for (i = 1; i < n; i++) printf ", P%d", i; print ";" }' >"$out.xta"
    # Only the last disjunct holds, and already in the initial state: every term is evaluated, while the
    # n successors of n processes each (n^2 words) that a later goal would need are never built.
    awk -v n="$n" 'BEGIN { printf "E<> P0.b"; for (i = 1; i < n - 1; i++) printf " || P%d.b", i; printf " || P%d.a\n", n - 1 }' >"$q" ;;
orquery)
    printf 'process P0() { state a, b; init a; trans a -> b {}; }\nsystem P0;\n' >"$out.xta"
    awk -v n="$n" 'BEGIN { printf "E<> P0.a && P0.b"; for (i = 1; i < n; i++) printf " || P0.a && P0.b"; print " || P0.b" }' >"$q" ;;
andguard)
    awk -v n="$n" 'BEGIN { printf "clock x;\nprocess P0() { state a, b; init a; trans a -> b { guard x >= 1";
        for (i = 1; i < n; i++) printf " && x >= 1"; print "; }; }"; print "system P0;" }' >"$out.xta" ;;
sum)
    awk -v n="$n" 'BEGIN { printf "int[0,%d] v = 0", n; for (i = 1; i < n; i++) printf " + 1"; print ";"
        print "process P0() { state a, b; init a; trans a -> b { guard v == " n - 1 "; }; }"; print "system P0;" }' >"$out.xta" ;;
elseif)
    # f(k) is k below N and -1 above, through a chain of N else-if links; the run reaches b only if every
    # value from 0 to N is right.
    awk -v n="$n" 'BEGIN { print "int i; bool bad;"; printf "int f(int k) {\n  if (k == 0) return 0;\n"
        for (i = 1; i < n; i++) printf "  else if (k == %d) return %d;\n", i, i; print "  else return -1;\n}"
        printf "process P0() { state a, b; init a;\n  trans a -> a { guard i <= %d; assign bad = bad || f(i) != (i < %d ? i : -1), i++; },\n", n, n
        printf "    a -> b { guard i > %d && !bad; };\n}\nsystem P0;\n", n }' >"$out.xta" ;;
nested)
    awk -v n="$n" 'BEGIN { printf "int v = "; for (i = 0; i < n; i++) printf "("; printf "1";
        for (i = 0; i < n; i++) printf ")"; print ";"
        print "process P0() { state a, b; init a; trans a -> b {}; }"; print "system P0;" }' >"$out.xta" ;;
xml)
    # One long comment fills the declaration text; a few declarations follow it.
    { printf '<?xml version="1.0" encoding="utf-8"?>\n<nta>\n<declaration>//'
        head -c "$n" /dev/zero | tr '\0' 'c'
        printf '\nint v0;\nclock x;</declaration>\n<template><name>P0</name>'
        printf '<location id="a"><name>a</name></location><location id="b"><name>b</name></location>'
        printf '<init ref="a"/><transition><source ref="a"/><target ref="b"/>'
        printf '<label kind="guard">x &gt;= 1</label></transition></template>\n'
        printf '<system>system P0;</system>\n</nta>\n'; } >"$out.xml" ;;
calls)
    awk -v n="$n" 'BEGIN { print "clock x; int v; broadcast chan c;"; print "int f0(int y) { x = 0; return y % 2; }"
        for (i = 1; i < n; i++) printf "int f%d(int y) { return f%d(y) + f%d(y + 1) - f%d(y); }\n", i, i - 1, i - 1, i - 1
        print "bool g0(int y) { return y > 0; }"
        for (i = 1; i < n; i++) printf "bool g%d(int y) { return g%d(y) && g%d(y + 1) || g%d(y); }\n", i, i - 1, i - 1, i - 1
        printf "process Q() { state a, b; init a; trans a -> b { guard v == 1; sync c?; assign v = f%d(0); }; }\n", n - 1
        printf "process P0() { state a, b { x <= 3 }, d; init a;\n"
        printf "trans a -> b { sync c!; }, b -> d { guard v == 1 && g%d(1); assign v = f%d(0); }; }\n", n - 1, n - 1
        print "system P0, Q;" }' >"$out.xta" ;;
receivers)
    echo 'E<> S.b' >"$q"
    printf 'typedef scalar[%s] I;\nbroadcast chan c;\nint v[I];\n%s\n%s\nsystem S, R;\n' "$n" \
        'process R(const I i) { state a, b; init a; trans a -> b { sync c?; assign v[i] = 1; }; }' \
        'process S() { state a, b; init a; trans a -> b { sync c!; }; }' >"$out.xta" ;;
fields)
    awk -v n="$n" 'BEGIN { print "typedef struct {"; for (i = 0; i < n; i++) printf "  int[0,1] f%d;\n", i
        print "} S;"; print "process P0() { state a, b; init a; trans a -> b {}; }"; print "system P0;" }' >"$out.xta" ;;
*)
    echo "generate.sh: unknown kind $kind" >&2
    exit 2 ;;
esac
