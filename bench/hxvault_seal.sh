#!/usr/bin/env bash
# Seals and opens one file (1 GiB by default) with the file safe's machine
# commands, `hxvault.exe ai encrypt|decrypt`, under Wine, and with `age`
# (X25519 key file, so nothing prompts) on the same file. Prints each time,
# the key derivation apart (a seal and an open of an empty file: the two
# password derivations plus Wine's start-up), each data throughput with it
# taken out, the CPU time of each command (user + system, Wine's server
# apart), and the ratio hxvault / age (goal: at least 1.0). Rounds alternate
# which program goes first. The two sealed forms differ by design, so each
# round checks what both must do alike: the sealed file holds no 4 KiB piece
# of the plain one (its start, middle or end), and the round trip gives the
# file back byte for byte; a failed command or a mismatch fails the bench.
#
# usage: bench/hxvault_seal.sh [SIZE_MIB]   (HX_DIST selects the installed form;
#        BENCH_TMP=/dev/shm keeps the files off the disk, to see the ratio
#        without the disk's share on a machine busy writing; BENCH_ROUNDS
#        (3) rounds, medians printed; BENCH_SETTLE (3) seconds of pause
#        before each timed command)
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
# Warm Wine up; a program that cannot even start fails here.
wine "$EXE" ai strength --pw x </dev/null >/dev/null 2>"$WORK/err" ||
  { echo "hxvault ai strength failed:" >&2; cat "$WORK/err" >&2; exit 1; }
cat "$FILE" > /dev/null

# Every timed command starts from the same state: nothing left to write back
# from the one before (age leaves its output unwritten, the file made above is
# too), and memory freed by the one before settled. Without the pause the
# command right after a removal reuses the memory just freed, which the
# virtual machine hands out faster than memory it has taken back; the order of
# the commands then decided a good part of the ratio.
settle() { sync; sleep "${BENCH_SETTLE:-3}"; }
RES="$WORK/times.txt"
# run TAG CMD...: one timed command; appends "TAG wall-seconds cpu-seconds".
run() {
  local tag=$1 s e
  shift
  settle
  s=$(date +%s.%N)
  /usr/bin/time -o "$WORK/cpu.txt" -f "%U %S" "$@" || { echo "$tag failed: $*" >&2; exit 1; }
  e=$(date +%s.%N)
  echo "$tag $s $e $(cat "$WORK/cpu.txt")" >> "$RES"
}
vault() { printf '%s' "$PW" | wine "$EXE" ai "$1" --in "$(win "$2")" --out "$(win "$3")" --pw - 2>/dev/null >/dev/null; }
export -f vault win
export EXE PW

# sealed NAME FILE: the sealed file holds none of the plain file's start,
# middle or end (4 KiB each), so the command did seal it.
sealed() {
  python3 - "$1" "$FILE" "$2" <<'PY'
import mmap, os, sys
name, plain, sealed = sys.argv[1:]
size = os.path.getsize(plain)
with open(plain, "rb") as p, open(sealed, "rb") as s:
    m = mmap.mmap(s.fileno(), 0, access=mmap.ACCESS_READ)
    for at in sorted({0, max(0, size // 2 - 2048), max(0, size - 4096)}):
        p.seek(at)
        if m.find(p.read(4096)) >= 0:
            sys.exit(f"{name}'s sealed file holds the plain bytes at {at} in the clear")
PY
}
same() {  # same NAME FILE: the round trip gave the file back
  cmp -s "$FILE" "$2" || { echo "$1 round trip differs from the source: $(cmp "$FILE" "$2" 2>&1 | head -1)" >&2; exit 1; }
}
hxvault_round() {
  run kseal bash -c 'vault encrypt "$1" "$2"' _ "$WORK/empty.bin" "$WORK/empty.hxvault"
  run kopen bash -c 'vault decrypt "$1" "$2"' _ "$WORK/empty.hxvault" "$WORK/empty.out"
  [ -f "$WORK/empty.out" ] && [ ! -s "$WORK/empty.out" ] || { echo "hxvault did not give the empty file back empty" >&2; exit 1; }
  run seal bash -c 'vault encrypt "$1" "$2"' _ "$FILE" "$WORK/data.hxvault"
  sealed hxvault "$WORK/data.hxvault"
  run open bash -c 'vault decrypt "$1" "$2"' _ "$WORK/data.hxvault" "$WORK/data.vault-out"
  same hxvault "$WORK/data.vault-out"
  rm -f "$WORK/data.hxvault" "$WORK/data.vault-out" "$WORK/empty.hxvault" "$WORK/empty.out"
}
age_round() {
  run aseal age -r "$RCPT" -o "$WORK/data.age" "$FILE"
  sealed age "$WORK/data.age"
  run aopen age -d -i "$WORK/key.txt" -o "$WORK/data.age-out" "$WORK/data.age"
  same age "$WORK/data.age-out"
  rm -f "$WORK/data.age" "$WORK/data.age-out"
}

age-keygen -o "$WORK/key.txt" 2>/dev/null
RCPT=$(age-keygen -y "$WORK/key.txt")
# Rounds alternate which program goes first; each figure is the median of
# its rounds.
for round in $(seq "${BENCH_ROUNDS:-3}"); do
  if [ $((round % 2)) = 1 ]; then hxvault_round; age_round; else age_round; hxvault_round; fi
done

python3 - "$RES" "$SIZE_MIB" <<'PY'
import collections, statistics, sys
wall, cpu = collections.defaultdict(list), collections.defaultdict(list)
for line in open(sys.argv[1]):
    tag, s, e, u, k = line.split()
    wall[tag].append(float(e) - float(s))
    cpu[tag].append(float(u) + float(k))
w = {t: statistics.median(v) for t, v in wall.items()}
c = {t: statistics.median(v) for t, v in cpu.items()}
mib = float(sys.argv[2])
kseal, kopen = w["kseal"], w["kopen"]
seal, open_ = w["seal"], w["open"]
aseal, aopen = w["aseal"], w["aopen"]
def rate(s):
    return mib / s if s > 0 else float("inf")
ours = rate(max(seal - kseal, 1e-9)), rate(max(open_ - kopen, 1e-9))
theirs = rate(aseal), rate(aopen)
print(f"size              {mib:.0f} MiB, median of {len(wall['seal'])} alternating rounds, every round trip byte-exact")
print(f"key derivation    seal {kseal:.3f} s, open {kopen:.3f} s  (empty file: 2 x PBKDF2 200000 + Wine start-up)")
print(f"hxvault seal      {seal:.3f} s  -> {ours[0]:.0f} MiB/s without key derivation  (cpu {c['seal']:.2f} s, {c['seal'] - c['kseal']:.2f} s without)")
print(f"hxvault open      {open_:.3f} s  -> {ours[1]:.0f} MiB/s without key derivation  (cpu {c['open']:.2f} s, {c['open'] - c['kopen']:.2f} s without)")
print(f"age seal          {aseal:.3f} s  -> {theirs[0]:.0f} MiB/s  (cpu {c['aseal']:.2f} s)")
print(f"age open          {aopen:.3f} s  -> {theirs[1]:.0f} MiB/s  (cpu {c['aopen']:.2f} s)")
whole = (aseal + aopen) / (seal + open_)
data = (ours[0] + ours[1]) / (theirs[0] + theirs[1])
print(f"ratio             {data:.2f} data throughput hxvault / age; {whole:.2f} whole commands (goal >= 1.0)")
PY
