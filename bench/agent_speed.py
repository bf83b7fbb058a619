#!/usr/bin/python3
"""What agents call most, ours beside a floor or a peer, in one interleaved run.

Each row runs our command and its reference in turns (ROUNDS times each, the
order alternating), takes the medians and prints the ratio ours / reference
(lower is better; 1.0 = as fast). Peak memory is the largest resident size of
the process (GNU time), which for a Wine program is the program itself.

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
import json
import os
import random
import shutil
import statistics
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


def compare(name, ours, ref, rounds, ref_name):
    """Runs both commands in alternating turns; prints one row. Output goes
    to a file, as an agent's would go to a file or pipe (the null device is a
    character device, which a program may treat as a console)."""
    ot, rt, om, rm = [], [], [], []
    sink = os.path.join(tempfile.gettempdir(), f"hx-agent-bench-out.{os.getpid()}")
    run_timed(ours, sink)
    run_timed(ref, sink)
    for i in range(rounds):
        pair = [(ours, ot, om), (ref, rt, rm)]
        if i % 2:
            pair.reverse()
        for cmd, ts, ms in pair:
            t, m = run_timed(cmd, sink)
            ts.append(t)
            ms.append(m)
    o, r = statistics.median(ot), statistics.median(rt)
    os.unlink(sink)
    print(f"{name:<34} {o * 1000:9.1f} ms {max(om) / 1024:8.0f} MB | {ref_name:<22} {r * 1000:9.1f} ms "
          f"{max(rm) / 1024:8.0f} MB | {o / r:6.2f}x", flush=True)
    return o / r


def build_probe(work, name, source, libs, delay):
    """A small exe of ours: the floor, or one that calls into a DLL set."""
    src = os.path.join(work, name + ".c")
    exe = os.path.join(work, name + ".exe")
    with open(src, "w") as f:
        f.write(source)
    cmd = [CC, "-O2", "-municode", "-static", src, "-o", exe]
    if delay:
        # The same delay-import libraries the programs link.
        cmd += ["-L" + os.path.join(BUILD, "delaylib")]
    cmd += ["-l" + l for l in libs]
    if delay:
        cmd += ["-ldelayimp"]
    subprocess.run(cmd, check=True)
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
                                          "--count", "1"], floor, rounds, "wine trivial.exe")
    compare("hxbox ai schema", ["wine", os.path.join(DIST, "hxbox.exe"), "ai", "schema"], floor, rounds,
            "wine trivial.exe")
    compare("hub DLL set, plain imports", ["wine", plain], floor, rounds, "wine trivial.exe")
    compare("hub DLL set, as the build links", ["wine", delayed], floor, rounds, "wine trivial.exe")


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
                                           winpath(line)], ["base64", "-w0", line], rounds, "base64 -w0")

    doc = os.path.join(work, "doc50.json")

    def value(d):
        if d > 3:
            return rnd.choice([1, 2.5, 'str"x', True, None, "中文 text"])
        return {f"k{i}": [value(d + 1) for _ in range(3)] for i in range(4)}

    with open(doc, "w") as f:
        json.dump([value(0) for _ in range(310)], f, separators=(",", ":"), ensure_ascii=False)
    compare("JSON format, 50 MB", ["wine", tool, "ai", "json", "--action", "format", "--file", winpath(doc)],
            ["jq", ".", doc], rounds, "jq .")

    big = os.path.join(work, "data1g.bin")
    with open(big, "wb") as f:
        block = os.urandom(1 << 20)
        for _ in range(1024):
            f.write(block)
    compare("SHA-1 of 1 GiB", ["wine", tool, "ai", "hash", "--file", winpath(big), "--algos", "sha1"],
            ["sha1sum", big], rounds, "sha1sum")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rounds", type=int, default=9)
    ap.add_argument("--only", choices=["start", "payload"])
    a = ap.parse_args()
    for tool in ("wine", "jq", CC):
        if not shutil.which(tool):
            sys.exit(f"{tool} is missing: run scripts/setup (and apt-get install jq)")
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
