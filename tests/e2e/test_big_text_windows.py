"""Big texts never stall a window: hxnotes opening a 1 MB note and hx-diff
loading two 20,000-line files keep answering sent messages while the text
is read, prepared and shown (a probe times WM_NULL round trips all along
and the test prints the longest). An opened note whose text the user did
not change is never written; an edited one keeps its own line ends. hx-diff's
result pane takes the window's free height and shows each row's change."""
import threading
import time

from conftest import (DIST, find_window, free_port, pixel, screenshot, start_program, typed_in, wait_until,
                      wine_path, wininfo)

HXNOTES = DIST / "tools" / "hxnotes.exe"
HXDIFF = DIST / "tools" / "hx-diff.exe"
NOTES, DIFF = "HexiuNotesMain", "HexiuDiffMainWnd"

# Loose enough for a loaded machine; a window that waits on its text misses
# it by seconds.
MAX_REPLY_MS = 300


class PingWatch:
    """Times WM_NULL round trips to a window on a thread of its own, one right
    after the other, until stopped."""

    def __init__(self, cls, env):
        self.cls, self.env, self.times = cls, env, []
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        while not self._stop.is_set():
            r = wininfo("ping", self.cls, env=self.env, timeout=30)
            if r.rc == 0 and r.out.strip():
                ms = int(r.out.strip())
                self.times.append(5000 if ms < 0 else ms)

    def stop(self):
        self._stop.set()
        self._thread.join(60)
        return self.times


def textlen(cls, x, y, env):
    r = wininfo("textlen", cls, x, y, env=env)
    return int(r.out.strip()) if r.rc == 0 and r.out.strip() else -1


def big_note_text():
    """About 1 MB of Markdown with LF line ends: short and long lines,
    Chinese and ASCII."""
    lines, size, i = [], 0, 0
    while size < 1 << 20:
        if i % 50 == 0:
            line = f"## 第 {i // 50} 节"
        elif i % 7 == 0:
            line = "很长的一段：" + "禾岫笔记的正文 lorem ipsum dolor sit amet " * 12
        else:
            line = f"- 第 {i} 行，记录 {i * 37 % 1000} 项 item-{i}"
        lines.append(line)
        size += len(line.encode()) + 1
        i += 1
    return "\n".join(lines) + "\n"


def test_notes_big_note_opens_without_a_freeze_and_is_written_only_when_edited(fresh_prefix, tmp_path, artifacts_dir):
    env = {**fresh_prefix, "HXUI_INSTANCE_SUFFIX": "bigtext"}
    d = tmp_path / "notes"
    d.mkdir()
    (d / "a.md").write_bytes(b"small")
    text = big_note_text()
    raw = text.encode()
    big = d / "big.md"
    big.write_bytes(raw)
    mtime = big.stat().st_mtime_ns
    port = free_port()
    prog = start_program(HXNOTES, ["-dir", wine_path(d), "-port", port, "-open", "a"], env=env, port=port)
    win = find_window(NOTES, "禾岫笔记", timeout=30, env=env, visible=True)
    assert win, "the main window did not appear"
    time.sleep(1)
    editor = (win["client_width"] // 2 + 180, win["client_height"] - 150)
    assert wait_until(lambda: textlen(NOTES, *editor, env) == len("small"))
    want = len(text.replace("\n", "\r\n"))

    watch = PingWatch(NOTES, env)
    time.sleep(0.5)
    # The newest note is the list's first row.
    wininfo("click", NOTES, 150, 340, env=env)
    shown = wait_until(lambda: textlen(NOTES, *editor, env) == want, 60)
    loaded = len(watch.times)
    assert shown, textlen(NOTES, *editor, env)

    # A click in the text and a wait past the autosave change nothing on disk.
    wininfo("click", NOTES, *editor, env=env)
    time.sleep(3)
    assert big.read_bytes() == raw and big.stat().st_mtime_ns == mtime, "the note was written without an edit"
    screenshot(artifacts_dir / "hxnotes_big_note.png",
               rect=(win["client_left"], win["client_top"], win["client_left"] + win["client_width"],
                     win["client_top"] + win["client_height"]))

    # One typed character: the file is the old one with that character, LF line ends kept.
    wininfo("keys", NOTES, "text:Z", env=env)
    assert wait_until(lambda: big.read_bytes() != raw, 15), "the edit was not saved"
    time.sleep(1)
    times = watch.stop()
    print(f"hxnotes opening a {len(raw)}-byte note: {loaded} replies, longest {max(times[:loaded])} ms; "
          f"then clicked, edited and saved: longest {max(times)} ms")
    # The autosave of a megabyte still lists every note's summary on this
    # thread: it is printed, the opening is held to the bound.
    assert loaded >= 3 and max(times[:loaded]) < MAX_REPLY_MS, times
    got = big.read_bytes()
    at = next(i for i in range(len(raw)) if got[i] != raw[i])
    assert got[:at] + got[at + 1:] == raw and got[at:at + 1] == b"Z", (at, got[at - 20:at + 20])
    prog.stop()


CARD = (0x1A, 0x1E, 0x2E)
AMBER = (0xFB, 0xBF, 0x24)


def near(got, want, tol=3):
    return all(abs(g - w) <= tol for g, w in zip(got, want))


def test_diff_loads_twenty_thousand_lines_without_a_freeze_and_its_pane_fills_the_window(fresh_prefix, tmp_path,
                                                                                        artifacts_dir):
    env = fresh_prefix
    n = 20000
    # Lines long enough to pass the column; lines 3 to 42 change near their ends.
    common = [f"第 {i} 行 " + "共同的前缀 shared prefix " * 2 for i in range(n)]
    left = [line + "旧" for line in common]
    right = [line + ("新" if 2 <= i < 42 else "旧") for i, line in enumerate(common)]
    a, b = tmp_path / "a.txt", tmp_path / "b.txt"
    a.write_text("\n".join(left) + "\n", encoding="utf-8")
    b.write_text("\n".join(right) + "\n", encoding="utf-8")
    prog = start_program(HXDIFF, ["-no-http"], env=env)
    win = find_window(DIFF, "禾岫文本比对", timeout=30, env=env, visible=True)
    assert win, "main window did not appear"
    time.sleep(1)
    boxes = [(250, 250), (720, 250)]
    want = [len("\r\n".join(x) + "\r\n") for x in (left, right)]

    watch = PingWatch(DIFF, env)
    time.sleep(0.5)
    # Path boxes are near y 122, the load buttons to their right.
    for x, path, button in ((46, a, 418), (518, b, 890)):
        wininfo("click", DIFF, x, 122, env=env)
        wininfo("keys", DIFF, "ctrl+a", f"text:{wine_path(path)}", env=env)
        typed_in(DIFF, wine_path(path), env)  # the button reads the box
        wininfo("click", DIFF, button, 122, env=env)
    # Compare at once: it takes the files' whole texts while the boxes still fill.
    time.sleep(2)
    wininfo("click", DIFF, 96, 418, env=env)
    win = find_window(DIFF, env=env)
    l, t = win["client_left"], win["client_top"]
    # The pane is filled with the amber modified rows: it reaches far below
    # the five rows of a fixed 140-pixel list, down to the window's bottom part.
    # The result shows once the compare is done (later on a loaded machine).
    # A compare pressed before a file was even read (a loaded machine) finds
    # nothing to compare: pressed again now and then until the rows show.
    ambers, looks = [], [0]

    def rows_shown():
        png = screenshot(artifacts_dir / "hxdiff_big_pair.png",
                         rect=(l, t, l + win["client_width"], t + win["client_height"]))
        ambers[:] = [y for y in range(470, win["client_height"]) if near(pixel(png, 40, y), mix(CARD, AMBER, 0.15))]
        looks[0] += 1
        if not ambers and looks[0] % 8 == 0:
            wininfo("click", DIFF, 96, 418, env=env)
        return bool(ambers)
    assert wait_until(rows_shown, 30), "no modified row shown"
    assert ambers[-1] - ambers[0] > 300 and ambers[-1] > win["client_height"] - 90, (ambers[0], ambers[-1], win)

    filled = wait_until(lambda: [textlen(DIFF, x, y, env) for x, y in boxes] == want, 120)
    time.sleep(1)
    times = watch.stop()
    print(f"hx-diff loading two {n}-line files and comparing them: {len(times)} replies, longest {max(times)} ms")
    assert filled, [textlen(DIFF, x, y, env) for x, y in boxes]
    assert len(times) >= 3 and max(times) < MAX_REPLY_MS, times
    prog.stop()


def mix(a, b, t):
    return tuple(int(x * (1 - t) + y * t + 0.5) for x, y in zip(a, b))
