"""hx-tool's window keeps answering while its tools work: 1 MiB of JSON is
pasted into the input box and formatted, and a 4 GiB file is hashed, while
the test posts messages to the window and times the replies. A window that
ran the work on its own thread would not reply until the work had ended."""
import hashlib
import json
import time
from concurrent.futures import ThreadPoolExecutor

import pytest

from conftest import DIST, find_window, prefix_dirs, screenshot, start_program, typed_in, wine_path, wininfo

HXTOOL = DIST / "tools" / "hx-tool.exe"
MAIN = "HexiuToolMain"

# Client points at UI scale 1.0 (a fresh prefix): the centre of each control.
OP_SELECT, OP_FORMAT = (498, 92), (420, 155)
HASH_ROW = (100, 448)
FILE_BOX = (825, 92)
INPUT, RUN, OUTPUT = (597, 248), (407, 353), (597, 507)


def textlen(point, env):
    r = wininfo("textlen", MAIN, *map(str, point), env=env)
    assert r.rc == 0, r
    return int(r.out.strip())


def reply_time(env):
    """Seconds the window took to answer a sent message (measured in the
    probe, without its own start-up)."""
    r = wininfo("ping", MAIN, env=env, timeout=30)
    assert r.rc == 0, r
    ms = int(r.out.strip())
    assert ms >= 0, "the window did not answer within 5 s"
    return ms / 1000


def watch_until(done, env, timeout):
    """Times replies until done() holds; returns the reply times."""
    times = []
    deadline = time.monotonic() + timeout
    while not done():
        assert time.monotonic() < deadline, "the work did not finish"
        times.append(reply_time(env))
    return times


@pytest.fixture
def toolbox(fresh_prefix):
    prog = start_program(HXTOOL, ["-no-http"], env=fresh_prefix)
    win = find_window(MAIN, timeout=30, env=fresh_prefix, visible=True)
    assert win is not None, "main window did not appear"
    time.sleep(0.5)
    yield fresh_prefix
    prog.stop()


def test_pasting_and_formatting_a_megabyte_of_json(toolbox, tmp_path):
    env = toolbox
    items = [{"id": i, "name": f"项目{i}", "tags": ["a", "b"], "ok": i % 2 == 0} for i in range(18000)]
    text = json.dumps(items, ensure_ascii=False, separators=(",", ":"))
    assert len(text.encode()) >= 1 << 20
    src = tmp_path / "big.json"
    src.write_text(text, encoding="utf-8")

    assert wininfo("clip", wine_path(src), env=env).rc == 0
    wininfo("click", MAIN, *map(str, INPUT), env=env)
    t = time.monotonic()
    assert wininfo("keys", MAIN, "ctrl+v", env=env).rc == 0
    assert watch_until(lambda: textlen(INPUT, env) == len(text), env, 60) is not None
    assert time.monotonic() - t < 5, "pasting a megabyte took seconds"

    wininfo("click", MAIN, *map(str, OP_SELECT), env=env)
    time.sleep(0.3)
    wininfo("click", MAIN, *map(str, OP_FORMAT), env=env)
    t = time.monotonic()
    wininfo("click", MAIN, *map(str, RUN), env=env)
    assert time.monotonic() - t < 2, "the click waited for the work"
    formatted = json.dumps(items, ensure_ascii=False, indent=2).replace("\n", "\r\n")
    times = watch_until(lambda: textlen(OUTPUT, env) == len(formatted), env, 60)
    assert all(s < 1.0 for s in times), times


def zeros_digests(size):
    """MD5, SHA1 and SHA256 of `size` zero bytes, one thread each (hashlib
    lets go of the interpreter while it hashes)."""
    block = bytes(1 << 24)

    def digest(name):
        h = hashlib.new(name)
        for _ in range(size // len(block)):
            h.update(block)
        return name, h.hexdigest()

    with ThreadPoolExecutor(3) as pool:
        return dict(pool.map(digest, ("md5", "sha1", "sha256")))


def test_hashing_a_gigabyte_file(toolbox, tmp_path, artifacts_dir):
    env = toolbox
    big = tmp_path / "zeros.bin"
    # Sparse: gigabytes of zeros without the disk space. Four of them, so the
    # hash outlasts several probes (each starts a process) even on a fast
    # machine, where one gigabyte can be done before the first probe.
    size = 4 << 30
    with open(big, "wb") as f:
        f.truncate(size)

    wininfo("click", MAIN, *map(str, HASH_ROW), env=env)
    time.sleep(0.3)
    wininfo("click", MAIN, *map(str, FILE_BOX), env=env)
    assert wininfo("keys", MAIN, "text:" + wine_path(big), env=env).rc == 0
    # The click is sent at once while the keys wait in the input queue: run
    # on half a path, the tool would answer with an error before any probe.
    typed_in(MAIN, wine_path(big), env)
    t = time.monotonic()
    wininfo("click", MAIN, *map(str, RUN), env=env)
    assert time.monotonic() - t < 2, "the click waited for the hash"
    shot_taken = False
    times = []
    deadline = time.monotonic() + 300
    while textlen(OUTPUT, env) == 0:
        assert time.monotonic() < deadline, "the hash did not finish"
        times.append(reply_time(env))
        if not shot_taken:
            win = find_window(MAIN, env=env)
            screenshot(artifacts_dir / "hxtool_hashing.png",
                       rect=(win["client_left"], win["client_top"], win["client_left"] + win["client_width"],
                             win["client_top"] + win["client_height"]))
            shot_taken = True
    assert len(times) >= 2, "the hash ended before the window could be probed"
    assert all(s < 1.0 for s in times), times

    wininfo("click", MAIN, *map(str, OUTPUT), env=env)
    out = json.loads(wininfo("focus", MAIN, env=env).out.strip())["text"]
    for name, hexdigest in zeros_digests(size).items():
        assert f"{name.upper()}: {hexdigest}" in out, out


def test_enlarged_window_audits_clean(fresh_prefix, artifacts_dir):
    """At a forced 150 % every box is enlarged whole: the host audit, which
    also compares each painted face with its window, finds nothing."""
    env = {**fresh_prefix, "HXUI_SCALE": "1.5", "HXUI_LAYOUT_DEBUG": "1"}
    log = prefix_dirs(fresh_prefix)["localappdata"] / "hxui" / "layout-audit.log"
    start = log.stat().st_size if log.exists() else 0
    prog = start_program(HXTOOL, ["-no-http"], env=env)
    win = find_window(MAIN, timeout=30, env=env, visible=True)
    assert win is not None
    deadline = time.monotonic() + 20
    while "] host=HexiuToolMain boxes=" not in (text := log.read_bytes()[start:].decode("utf-8") if log.exists() else ""):
        assert time.monotonic() < deadline, "no audit line"
        time.sleep(0.2)
    line = next(l for l in text.splitlines() if "] host=HexiuToolMain boxes=" in l)
    assert "scale=1.50" in line and line.endswith("issues=0"), text
    assert "paint-size" not in text, text
    win = find_window(MAIN, env=env, visible=True)
    assert win["client_width"] >= round(964 * 1.5) - 2
    time.sleep(0.5)
    screenshot(artifacts_dir / "hxtool_150.png",
               rect=(win["client_left"], win["client_top"], win["client_left"] + win["client_width"],
                     win["client_top"] + win["client_height"]))
    prog.stop()
