#!/usr/bin/python3
"""Search-as-you-type in the clipboard history, beside grep.

Fills a 10,000-entry history (texts of a few words to a few lines' worth,
one line each, and file lists), starts hxclip.exe on it under Wine (its own
prefix and Xvfb), then times GET /api/entries?q=TERM over the control channel
for a set of terms (median and p99 over all requests), and beside it, in the
same run, `grep -F -i -c TERM` over the same texts one per line, the order
of the two alternating from round to round. Prints both and the ratio
ours / grep (lower is better). Search-as-you-type needs our median and
p99 under 50 ms. Every reply is checked: the entries found must be the lines
`grep -F -i -n` finds (the same ids), and each round's grep count their
number; a mismatch ends the bench with an error naming the term.

usage: bench/clip_search.py [--entries N] [--rounds N]
       HX_DIST selects the installed form (default dist/).
"""
import argparse
import http.client
import json
import os
import random
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.parse

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DIST = os.path.abspath(os.environ.get("HX_DIST", os.path.join(ROOT, "dist")))
CACHE = os.environ.get("HX_CACHE", os.path.join(os.path.expanduser("~"), ".cache", "hexiu"))
TEMPLATE = os.environ.get("HX_TEMPLATE", os.path.join(CACHE, "wineprefix-template-v5"))
WORDS = ("alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo lima mike november oscar papa "
         "quebec romeo sierra tango uniform victor whiskey xray yankee zulu 剪贴板 历史 记录 文件 图片 会议 "
         "周报 地址 密码 链接 https example com report final draft").split()


def winpath(p):
    return "Z:" + p.replace("/", "\\")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def fill(data, n, rnd):
    os.makedirs(os.path.join(data, "images"))
    entries, lines = [], []
    for i in range(n):
        if i % 10 == 9:
            files = [f"C:\\Users\\me\\{rnd.choice(WORDS)}\\{rnd.choice(WORDS)}_{i}.txt" for _ in range(rnd.randint(1, 3))]
            entries.append({"id": f"{i:08x}", "kind": "files", "files": files, "pinned": True, "at": 1700000000 + i})
            lines.append("\n".join(files).replace("\n", " "))  # one line per entry for grep
            continue
        text = " ".join(rnd.choice(WORDS) for _ in range(rnd.randint(3, 60))) + f" #{i}"
        entries.append({"id": f"{i:08x}", "kind": "text", "text": text, "pinned": True, "size": len(text),
                        "at": 1700000000 + i})
        lines.append(text)
    with open(os.path.join(data, "history.json"), "w", encoding="utf-8") as f:
        json.dump(entries, f, ensure_ascii=False, indent=1)
    with open(os.path.join(data, "lines.txt"), "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--entries", type=int, default=10000)
    ap.add_argument("--rounds", type=int, default=20)
    a = ap.parse_args()
    rnd = random.Random(7)
    work = tempfile.mkdtemp(prefix="hxclip-bench.")
    prefix = os.path.join(work, "prefix")
    env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    procs = []
    try:
        subprocess.run(["cp", "-a", TEMPLATE, prefix], check=True)
        r, w = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                                pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        procs.append(xvfb)
        os.close(w)
        env["DISPLAY"] = ":" + os.read(r, 16).decode().strip()
        os.close(r)
        subprocess.run(["wineserver", "-p"], env=env, check=True)
        data = os.path.join(work, "data")
        fill(data, a.entries, rnd)
        exe = os.path.join(work, "hxclip.exe")
        shutil.copy(os.path.join(DIST, "tools", "hxclip.exe"), exe)
        port = free_port()
        procs.append(subprocess.Popen(["wine", exe, "-hidden", "-dir", winpath(data), "-port", str(port)], env=env,
                                      stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        deadline = time.time() + 60
        while True:
            try:
                socket.create_connection(("127.0.0.1", port), timeout=0.5).close()
                break
            except OSError:
                if time.time() > deadline:
                    sys.exit("hxclip did not open its port")
                time.sleep(0.2)

        # What a person types: prefixes of words, a word, a rare tag, nothing found.
        terms = ["a", "al", "alp", "alpha", "Tango", "剪贴", "会议 周报", "#4242", "users\\me", "zzzz-none"]
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
        lines = os.path.join(data, "lines.txt")
        # What each term must find: the ids of the lines grep finds (line n
        # is entry n - 1), untimed.
        want = {}
        for t in terms:
            g = subprocess.run(["grep", "-F", "-i", "-n", "--", t, lines], stdout=subprocess.PIPE)
            if g.returncode > 1:
                sys.exit(f"grep -n failed for {t!r}")
            want[t] = {f"{int(l.split(b':', 1)[0]) - 1:08x}" for l in g.stdout.splitlines()}

        def ask_ours(t):
            path = "/api/entries?kind=all&q=" + urllib.parse.quote(t)
            t0 = time.perf_counter()
            conn.request("GET", path, headers={"Host": f"127.0.0.1:{port}"})
            r = conn.getresponse()
            body = r.read()
            d = time.perf_counter() - t0
            if r.status != 200:
                sys.exit(f"hxclip answered {r.status} for {t!r}: {body[:200]!r}")
            got = {e["id"] for e in json.loads(body)}
            if got != want[t]:
                sys.exit(f"hxclip finds other entries than grep for {t!r}: {len(got)} found, {len(want[t])} by grep; "
                         f"only hxclip {sorted(got - want[t])[:5]}, only grep {sorted(want[t] - got)[:5]}")
            return d

        def ask_grep(t):
            t0 = time.perf_counter()
            g = subprocess.run(["grep", "-F", "-i", "-c", "--", t, lines], stdout=subprocess.PIPE)
            d = time.perf_counter() - t0
            if g.returncode > 1 or int(g.stdout or b"-1") != len(want[t]):
                sys.exit(f"grep -c counts {g.stdout.strip()!r} for {t!r} (exit {g.returncode}), "
                         f"grep -n found {len(want[t])}")
            return d

        ours, grep = [], []
        for i in range(a.rounds + 1):  # round 0 warms up
            for t in terms:
                if i % 2:
                    d2, d1 = ask_grep(t), ask_ours(t)
                else:
                    d1, d2 = ask_ours(t), ask_grep(t)
                if i:
                    ours.append(d1)
                    grep.append(d2)
        conn.close()

        def p99(v):
            return sorted(v)[min(len(v) - 1, int(len(v) * 0.99))]

        om, gm = statistics.median(ours), statistics.median(grep)
        print(f"{a.entries} entries, {len(terms)} terms x {a.rounds} rounds, the order alternating; "
              f"every reply the entries grep finds")
        print(f"hxclip GET /api/entries   median {om * 1000:7.2f} ms   p99 {p99(ours) * 1000:7.2f} ms")
        print(f"grep -F -i -c (one run)   median {gm * 1000:7.2f} ms   p99 {p99(grep) * 1000:7.2f} ms")
        print(f"ratio hxclip / grep (median): {om / gm:.2f}x; search-as-you-type median and p99 under 50 ms: "
              f"{'yes' if om < 0.05 and p99(ours) < 0.05 else 'NO'}")
    finally:
        for p in reversed(procs):
            p.kill()
            p.wait()
        subprocess.run(["wineserver", "-k"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
