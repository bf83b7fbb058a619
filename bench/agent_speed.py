#!/usr/bin/python3
"""What agents call most, ours beside a floor or a peer, in one interleaved run.

Each row runs our command and its reference in turns (ROUNDS times each, the
order alternating), takes the medians and prints the ratio ours / reference
(lower is better; 1.0 = as fast). Every run's output is checked: a start row's
(the floor prints nothing) must be the document the command promises, and a
payload row's must equal the peer's -- the Base64 text byte for byte, the
formatted JSON parsed and compared with jq's (values and key order), the SHA-1
digest with sha1sum's. A failed, wrong or unequal run ends the bench with an
error naming it, and so does a missing installed form or a probe that does
not link as its row says (the delay-import libraries are the build's: without
build/delaylib there is nothing to measure "as the build links"). Peak memory
is the largest resident size of the process (GNU time), which for a Wine
program is the program itself.

Rows:
  start   `hx-tool ai uuid`, `hxbox ai schema` and an exe that calls into the
          hub's DLL set, each beside `wine trivial.exe` (the Wine floor)
  payload Base64 of one 50 MB line (`ai convert --type b64_enc`) beside
          `base64 -w0`; JSON formatting of 50 MB beside `jq .`; SHA-1 of
          1 GiB beside `sha1sum`

usage: bench/agent_speed.py [--rounds N] [--only start|payload]
       HX_DIST selects the installed form (default dist/), so the same script
       measures a build before and after a change.
"""
import argparse
import hashlib
import json
import os
import random
import re
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DIST = os.path.abspath(os.environ.get("HX_DIST", os.path.join(ROOT, "dist")))
BUILD = os.path.abspath(os.path.join(ROOT, os.environ.get("HX_BUILD", "build")))
CC = "x86_64-w64-mingw32-gcc-posix"


def winpath(p):
    return "Z:" + p.replace("/", "\\")


def run_timed(cmd, stdout_path=None):
    """Wall seconds and peak resident KiB of one run; raises on failure.

    Nothing of the run is read through a pipe: a Wine server started on the
    way would inherit it and hold it open."""
    out = open(stdout_path, "wb") if stdout_path else subprocess.DEVNULL
    with tempfile.NamedTemporaryFile("r", suffix=".time") as tf, tempfile.TemporaryFile() as err:
        t0 = time.perf_counter()
        p = subprocess.run(["/usr/bin/time", "-o", tf.name, "-f", "%M"] + cmd, stdin=subprocess.DEVNULL,
                           stdout=out, stderr=err)
        dt = time.perf_counter() - t0
        if stdout_path:
            out.close()
        if p.returncode != 0:
            err.seek(0)
            raise RuntimeError(f"{' '.join(cmd)} failed ({p.returncode}): {err.read().decode(errors='replace')[-500:]}")
        peak = int(open(tf.name).read().strip().splitlines()[-1])
    return dt, peak


def sha256_file(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def compare(name, ours, ref, rounds, ref_name, check):
    """Runs both commands in alternating turns; prints one row. Output goes
    to a file, as an agent's would go to a file or pipe (the null device is a
    character device, which a program may treat as a console). check(ours,
    ref) gets the two output files of every round and raises on a wrong or
    unequal pair; a pair equal to one already checked is not parsed again."""
    ot, rt, om, rm = [], [], [], []
    tmp = tempfile.gettempdir()
    sinks = {id(ours): os.path.join(tmp, f"hx-agent-bench-ours.{os.getpid()}"),
             id(ref): os.path.join(tmp, f"hx-agent-bench-ref.{os.getpid()}")}
    checked = set()

    def checked_round(label):
        key = (sha256_file(sinks[id(ours)]), sha256_file(sinks[id(ref)]))
        if key in checked:
            return
        try:
            check(sinks[id(ours)], sinks[id(ref)])
        except Exception as e:
            raise SystemExit(f"{name}: {label}: ours and {ref_name} disagree: {e}")
        checked.add(key)

    try:
        run_timed(ours, sinks[id(ours)])
        run_timed(ref, sinks[id(ref)])
        checked_round("warm-up")
        for i in range(rounds):
            pair = [(ours, ot, om), (ref, rt, rm)]
            if i % 2:
                pair.reverse()
            for cmd, ts, ms in pair:
                t, m = run_timed(cmd, sinks[id(cmd)])
                ts.append(t)
                ms.append(m)
            checked_round(f"round {i + 1}")
    finally:
        for f in sinks.values():
            if os.path.exists(f):
                os.unlink(f)
    o, r = statistics.median(ot), statistics.median(rt)
    print(f"{name:<34} {o * 1000:9.1f} ms {max(om) / 1024:8.0f} MB | {ref_name:<22} {r * 1000:9.1f} ms "
          f"{max(rm) / 1024:8.0f} MB | {o / r:6.2f}x", flush=True)
    return o / r


def ai_doc(path, ok=True):
    """The one JSON document an `ai` command prints, which must say ok (the
    capability document has no such member)."""
    with open(path, "rb") as f:
        doc = json.loads(f.read().decode("utf-8"))
    if ok and doc.get("ok") is not True:
        raise ValueError(f"ours says not ok: {str(doc)[:300]}")
    return doc


def check_uuid(ours, _floor):
    got = ai_doc(ours).get("uuids")
    if not (isinstance(got, list) and len(got) == 1 and
            re.fullmatch(r"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}", got[0])):
        raise ValueError(f"not one version-4 UUID: {got!r}")


def check_schema(ours, _floor):
    doc = ai_doc(ours, ok=False)
    if not (doc.get("endpoints") and doc.get("cli") and doc.get("tools")):
        raise ValueError(f"the hub's capability document lacks its endpoints, commands or tools: {str(doc)[:300]}")


def check_silent(ours, floor):
    for p in (ours, floor):
        if os.path.getsize(p):
            raise ValueError(f"{p} printed {os.path.getsize(p)} bytes; the probe prints nothing")


def check_base64(ours, ref):
    doc = ai_doc(ours)
    want = open(ref, "rb").read().decode("ascii").rstrip("\n")
    res = doc.get("results") or [{}]
    if doc.get("ok_count") != 1 or len(res) != 1:
        raise ValueError(f"want one converted line, got ok_count {doc.get('ok_count')}, {len(res)} results")
    for what, got in (("results[0].output", res[0].get("output")), ("text", doc.get("text"))):
        if got != want:
            at = next((i for i, (a, b) in enumerate(zip(got or "", want)) if a != b), min(len(got or ""), len(want)))
            raise ValueError(f"{what} differs from base64's output at offset {at} "
                             f"(lengths {len(got or '')} and {len(want)})")


def check_json(ours, ref):
    """Parsed, objects kept as ordered pair lists: jq and ours keep the
    input's key order, so values and order are compared, not the spacing."""
    doc = ai_doc(ours)
    keep = dict(object_pairs_hook=lambda pairs: ("object", pairs))
    got = json.loads(doc.get("result", ""), **keep)
    want = json.loads(open(ref, "rb").read().decode("utf-8"), **keep)
    if got != want:
        raise ValueError("the formatted documents parse to different values")


def check_sha1(ours, ref):
    got = ai_doc(ours).get("hashes", {}).get("sha1")
    want = open(ref).read().split()[0]
    if got != want:
        raise ValueError(f"SHA-1 {got!r}, sha1sum {want!r}")


def pe_imports(exe):
    """The DLL names (lower case) of an exe's import table, and those of the
    names it holds that the table lacks: the delay-loaded ones (GNU ld leaves
    the delay-import directory empty, the thunks dlltool makes name their DLL
    in the image's data)."""
    with open(exe, "rb") as f:
        data = f.read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError(f"{exe} is not a PE file")
    nsec, optsize = struct.unpack_from("<H", data, pe + 6)[0], struct.unpack_from("<H", data, pe + 20)[0]
    opt = pe + 24
    if struct.unpack_from("<H", data, opt)[0] != 0x20B:
        raise ValueError(f"{exe} is not a 64-bit PE file")
    sections = [struct.unpack_from("<IIII", data, opt + optsize + 40 * i + 8) for i in range(nsec)]

    def at(rva):
        for size, va, raw_size, raw in sections:
            if va <= rva < va + max(size, raw_size):
                return raw + rva - va
        raise ValueError(f"{exe}: RVA {rva:#x} lies in no section")

    plain = []
    rva = struct.unpack_from("<I", data, opt + 112 + 8)[0]  # data directory 1, the imports
    o = at(rva) if rva else None
    while o is not None and data[o:o + 20] != bytes(20):
        n = at(struct.unpack_from("<I", data, o + 12)[0])
        plain.append(data[n:data.index(b"\0", n)].decode("ascii").lower())
        o += 20
    named = {m.group(1).decode().lower() for m in re.finditer(rb"(?<![\w.])([A-Za-z0-9_]+\.dll)\0", data)}
    return plain, sorted(named - set(plain))


def build_probe(work, name, source, libs, delay):
    """A small exe of ours: the floor, or one that calls into a DLL set.
    A probe that does not link the way its row says fails the bench: a row
    "as the build links" measured on plain imports would read as the build's
    figure."""
    src = os.path.join(work, name + ".c")
    exe = os.path.join(work, name + ".exe")
    with open(src, "w") as f:
        f.write(source)
    cmd = [CC, "-O2", "-municode", "-static", src, "-o", exe]
    if delay:
        # The same delay-import libraries the programs link, made by the
        # build's configure step.
        lib_dir = os.path.join(BUILD, "delaylib")
        missing = [l for l in libs if not os.path.isfile(os.path.join(lib_dir, f"lib{l}.a"))]
        if missing:
            raise SystemExit(f"{name}: no delay-import librar{'y' if len(missing) == 1 else 'ies'} "
                             f"{', '.join('lib' + l + '.a' for l in missing)} in {lib_dir}: configure the "
                             f"build first (bash scripts/build), or name its folder with HX_BUILD")
        cmd += ["-L" + lib_dir]
    cmd += ["-l" + l for l in libs]
    if delay:
        cmd += ["-ldelayimp"]
    subprocess.run(cmd, check=True)
    plain, delayed = pe_imports(exe)
    want = {l + ".dll" for l in libs}
    where, other = (set(delayed), set(plain)) if delay else (set(plain), set(delayed))
    if not want <= where or want & other:
        raise SystemExit(f"{name}: links {', '.join(sorted(want))} wrongly: plain imports {sorted(plain)}, "
                         f"delay imports {sorted(delayed)}; want all {'delayed' if delay else 'plain'}")
    return exe


TRIVIAL = "int wmain(void) { return 0; }\n"
# Touches one function of each DLL the hub links, the way an `ai` command
# reaches the program's code without opening a window.
HUB_SET = """
#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
#include <shellscalingapi.h>
volatile int never;
int wmain(int argc, wchar_t** argv) {
  if (never) {
    GetDesktopWindow(); GetStockObject(0); InitCommonControls(); ShellExecuteW(0, 0, 0, 0, 0, 0);
    GetDpiForMonitor(0, 0, 0, 0); WSAStartup(0, 0);
  }
  return 0;
}
"""
HUB_LIBS = ["user32", "gdi32", "comctl32", "shell32", "shcore", "ws2_32"]


def start_rows(work, rounds):
    triv = build_probe(work, "trivial", TRIVIAL, [], False)
    plain = build_probe(work, "hubset_plain", HUB_SET, HUB_LIBS, False)
    delayed = build_probe(work, "hubset_delay", HUB_SET, HUB_LIBS, True)
    floor = ["wine", triv]
    compare("hx-tool ai uuid --count 1", ["wine", os.path.join(DIST, "tools", "hx-tool.exe"), "ai", "uuid",
                                          "--count", "1"], floor, rounds, "wine trivial.exe", check_uuid)
    compare("hxbox ai schema", ["wine", os.path.join(DIST, "hxbox.exe"), "ai", "schema"], floor, rounds,
            "wine trivial.exe", check_schema)
    compare("hub DLL set, plain imports", ["wine", plain], floor, rounds, "wine trivial.exe", check_silent)
    compare("hub DLL set, as the build links", ["wine", delayed], floor, rounds, "wine trivial.exe", check_silent)


def payload_rows(work, rounds):
    tool = os.path.join(DIST, "tools", "hx-tool.exe")
    rnd = random.Random(1)
    line = os.path.join(work, "line50.txt")
    with open(line, "wb") as f:
        f.write(bytes(rnd.getrandbits(8) for _ in range(1 << 16)) * (50_000_000 >> 16))
    # One line of 50 MB of text (the converter works line by line).
    subprocess.run(f"base64 -w0 < {line} | head -c 50000000 > {line}.b && mv {line}.b {line}", shell=True,
                   check=True)
    compare("base64 of 50 MB (one line)", ["wine", tool, "ai", "convert", "--type", "b64_enc", "--file",
                                           winpath(line)], ["base64", "-w0", line], rounds, "base64 -w0", check_base64)

    doc = os.path.join(work, "doc50.json")

    def value(d):
        if d > 3:
            return rnd.choice([1, 2.5, 'str"x', True, None, "中文 text"])
        return {f"k{i}": [value(d + 1) for _ in range(3)] for i in range(4)}

    with open(doc, "w") as f:
        json.dump([value(0) for _ in range(310)], f, separators=(",", ":"), ensure_ascii=False)
    compare("JSON format, 50 MB", ["wine", tool, "ai", "json", "--action", "format", "--file", winpath(doc)],
            ["jq", ".", doc], rounds, "jq .", check_json)

    big = os.path.join(work, "data1g.bin")
    with open(big, "wb") as f:
        block = os.urandom(1 << 20)
        for _ in range(1024):
            f.write(block)
    compare("SHA-1 of 1 GiB", ["wine", tool, "ai", "hash", "--file", winpath(big), "--algos", "sha1"],
            ["sha1sum", big], rounds, "sha1sum", check_sha1)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rounds", type=int, default=9)
    ap.add_argument("--only", choices=["start", "payload"])
    a = ap.parse_args()
    for tool in ("wine", "jq", CC):
        if not shutil.which(tool):
            sys.exit(f"{tool} is missing: run scripts/setup (and apt-get install jq)")
    for exe in ("hxbox.exe", os.path.join("tools", "hx-tool.exe")):
        if not os.path.isfile(os.path.join(DIST, exe)):
            sys.exit(f"{os.path.join(DIST, exe)} is missing: build the installed form (bash scripts/build), "
                     f"or name it with HX_DIST")
    work = tempfile.mkdtemp(prefix="hx-agent-bench.")
    env_sh = os.path.join(ROOT, "scripts", "wine-env.sh")
    prefix = os.path.join(work, "prefix")
    # A private prefix from the test template, with a persistent server.
    out = subprocess.run(["bash", "-c", f". {env_sh} && hx_new_prefix {prefix} >/dev/null && env"],
                         capture_output=True, text=True, check=True).stdout
    for kv in out.splitlines():
        k, _, v = kv.partition("=")
        if k in ("WINEPREFIX", "WINEDEBUG", "WINEDLLOVERRIDES", "WINEARCH"):
            os.environ[k] = v
    subprocess.run(["wineserver", "-p"], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        print(f"installed form: {DIST}")
        print(f"{'ours':<34} {'median':>12} {'peak':>11} | {'reference':<22} {'median':>12} {'peak':>11} | ratio")
        if a.only in (None, "start"):
            start_rows(work, a.rounds)
        if a.only in (None, "payload"):
            payload_rows(work, max(3, a.rounds // 3))
    finally:
        subprocess.run(["wineserver", "-k"])
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
