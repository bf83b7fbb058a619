#!/usr/bin/env bash
# Seals and opens one file (1 GiB by default) with the file safe's machine
# commands, `hxvault.exe ai encrypt|decrypt`, under Wine, and with `age`
# (X25519 key file, so nothing prompts) on the same file. Prints each time,
# the key derivation apart (a seal and an open of an empty file: the two
# password derivations plus Wine's start-up), each data throughput with it
# taken out, the CPU time of each command (user + system, Wine's server
# apart), and the ratio hxvault / age (goal: at least 1.0). Both round trips
# must give the file back.
#
# usage: bench/hxvault_seal.sh [SIZE_MIB]   (HX_DIST selects the installed form;
#        BENCH_TMP=/dev/shm keeps the files off the disk, to see the ratio
#        without the disk's share on a machine busy writing)
set -euo pipefail
cd "$(dirname "$0")/.."
DIST="${HX_DIST:-dist}"
SIZE_MIB="${1:-1024}"
EXE="$DIST/tools/hxvault.exe"
[ -f "$EXE" ] || bash scripts/build >/dev/null
command -v age >/dev/null || { echo "age is missing: bash scripts/setup" >&2; exit 1; }

WORK="$(mktemp -d "${BENCH_TMP:-/tmp}/hxvault-bench.XXXXXX")"
. scripts/wine-env.sh
hx_new_prefix "$WORK/prefix" >/dev/null
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$WORK"' EXIT
win() { echo "Z:$(echo "$1" | tr / '\\')"; }
FILE="$WORK/data.bin"
head -c "$((SIZE_MIB * 1024 * 1024))" /dev/urandom > "$FILE"
: > "$WORK/empty.bin"
PW="bench-password-1"

wineserver -p >/dev/null 2>&1 </dev/null
wine "$EXE" ai strength --pw x </dev/null >/dev/null 2>&1 || true   # warm Wine up
cat "$FILE" > /dev/null

now() { date +%s.%N; }
CPU="$WORK/cpu.txt"
cpu() { /usr/bin/time -a -o "$CPU" -f "%U %S" "$@"; }
vault() { printf '%s' "$PW" | cpu wine "$EXE" ai "$1" --in "$(win "$2")" --out "$(win "$3")" --pw - 2>/dev/null >/dev/null; }

T0=$(now); vault encrypt "$WORK/empty.bin" "$WORK/empty.hxvault"
T1=$(now); vault decrypt "$WORK/empty.hxvault" "$WORK/empty.out"
T2=$(now); vault encrypt "$FILE" "$WORK/data.hxvault"
T3=$(now); vault decrypt "$WORK/data.hxvault" "$WORK/data.vault-out"
T4=$(now)
cmp -s "$FILE" "$WORK/data.vault-out" || { echo "hxvault round trip differs" >&2; exit 1; }
rm -f "$WORK/data.hxvault" "$WORK/data.vault-out"

age-keygen -o "$WORK/key.txt" 2>/dev/null
RCPT=$(age-keygen -y "$WORK/key.txt")
T5=$(now); cpu age -r "$RCPT" -o "$WORK/data.age" "$FILE"
T6=$(now); cpu age -d -i "$WORK/key.txt" -o "$WORK/data.age-out" "$WORK/data.age"
T7=$(now)
cmp -s "$FILE" "$WORK/data.age-out" || { echo "age round trip differs" >&2; exit 1; }

python3 - "$CPU" "$SIZE_MIB" "$T0" "$T1" "$T2" "$T3" "$T4" "$T5" "$T6" "$T7" <<'PY'
import sys
# user + system seconds of each command, in the order they ran
cpu = [sum(map(float, l.split())) for l in open(sys.argv[1]) if l.strip() and l.split()[0][0].isdigit()]
mib = float(sys.argv[2])
t = list(map(float, sys.argv[3:]))
kseal, kopen = t[1] - t[0], t[2] - t[1]
seal, open_ = t[3] - t[2], t[4] - t[3]
aseal, aopen = t[6] - t[5], t[7] - t[6]
def rate(s):
    return mib / s if s > 0 else float("inf")
ours = rate(max(seal - kseal, 1e-9)), rate(max(open_ - kopen, 1e-9))
theirs = rate(aseal), rate(aopen)
print(f"size              {mib:.0f} MiB")
print(f"key derivation    seal {kseal:.3f} s, open {kopen:.3f} s  (empty file: 2 x PBKDF2 200000 + Wine start-up)")
print(f"hxvault seal      {seal:.3f} s  -> {ours[0]:.0f} MiB/s without key derivation  (cpu {cpu[2]:.2f} s)")
print(f"hxvault open      {open_:.3f} s  -> {ours[1]:.0f} MiB/s without key derivation  (cpu {cpu[3]:.2f} s)")
print(f"age seal          {aseal:.3f} s  -> {theirs[0]:.0f} MiB/s  (cpu {cpu[4]:.2f} s)")
print(f"age open          {aopen:.3f} s  -> {theirs[1]:.0f} MiB/s  (cpu {cpu[5]:.2f} s)")
whole = (aseal + aopen) / (seal + open_)
data = (ours[0] + ours[1]) / (theirs[0] + theirs[1])
print(f"ratio             {data:.2f} data throughput hxvault / age; {whole:.2f} whole commands (goal >= 1.0)")
PY
