"""Fixture builders for the clipboard history's suites: PNG and bitmap bytes
made here (an oracle independent of the program's codecs), DROPFILES blocks,
history files, and the cliptool program that puts formats on the Wine
clipboard and reads them back."""
import json
import struct
import subprocess
import zlib
from pathlib import Path

from conftest import TESTBIN, run_exe, wine_path

CLIPTOOL = TESTBIN / "cliptool.exe"
CF_DIB, CF_UNICODETEXT, CF_HDROP = 8, 13, 15


def pixels(w, h):
    """A deterministic opaque picture: rows of (r, g, b) tuples, top first."""
    return [[((x * 37) % 256, (y * 53) % 256, (x * y * 11 + 7) % 256) for x in range(w)] for y in range(h)]


def png_bytes(rows):
    h, w = len(rows), len(rows[0])
    raw = b"".join(b"\0" + bytes(c for px in row for c in px) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def dib_bytes(rows):
    """A 24-bit bottom-up bitmap with rows padded to 4 bytes."""
    h, w = len(rows), len(rows[0])
    pad = (-(w * 3)) % 4
    body = b"".join(b"".join(bytes((b, g, r)) for r, g, b in row) + b"\0" * pad for row in reversed(rows))
    return struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(body), 0, 0, 0, 0) + body


def dib32_pixels(dib):
    """(w, h, rows of (r, g, b, a) top first) of a 32-bit bottom-up bitmap."""
    size, w, h, _, bits = struct.unpack_from("<IiiHH", dib)
    assert bits == 32 and h > 0
    rows = []
    for y in range(h):
        at = max(size, 40) + (h - 1 - y) * w * 4
        rows.append([(dib[at + 4 * x + 2], dib[at + 4 * x + 1], dib[at + 4 * x], dib[at + 4 * x + 3]) for x in range(w)])
    return w, h, rows


def drop_bytes(paths):
    body = b"".join(p.encode("utf-16-le") + b"\0\0" for p in paths) + b"\0\0"
    return struct.pack("<IiiII", 20, 0, 0, 0, 1) + body


def drop_paths(block):
    start = struct.unpack_from("<I", block)[0]
    return [p for p in block[start:].decode("utf-16-le").split("\0") if p]


def units(text):
    return text.encode("utf-16-le") + b"\0\0"


class Clip:
    """The Wine clipboard of one prefix, through cliptool."""

    def __init__(self, env, folder):
        self.env, self.folder, self.n = env, Path(folder), 0

    def put(self, items):
        """items: (format number or name, bytes) pairs, all put at once."""
        args = []
        for fmt, data in items:
            self.n += 1
            f = self.folder / f"put{self.n}.bin"
            f.write_bytes(data)
            args.append(f"{fmt}={wine_path(f) if data else ''}")
        r = run_exe(CLIPTOOL, "put", *args, env=self.env)
        assert r.rc == 0, r

    def get(self, fmt):
        self.n += 1
        f = self.folder / f"get{self.n}.bin"
        r = run_exe(CLIPTOOL, "get", str(fmt), wine_path(f), env=self.env)
        return f.read_bytes() if r.rc == 0 else None

    def formats(self):
        r = run_exe(CLIPTOOL, "formats", env=self.env)
        assert r.rc == 0, r
        return {line.split(" ", 1)[1] if line.split(" ", 1)[1] else int(line.split(" ", 1)[0])
                for line in r.out.splitlines() if line.strip()}

    def hotkey(self):
        assert run_exe(CLIPTOOL, "hotkey", env=self.env).rc == 0


def entry(id_, kind, at, pinned=False, **fields):
    """One history entry in the file's own key order."""
    e = {"id": id_, "kind": kind}
    for k in ("text", "files", "image", "w", "h"):
        if fields.get(k):
            e[k] = fields[k]
    e["pinned"] = pinned
    if fields.get("size"):
        e["size"] = fields["size"]
    e["at"] = at
    return e


def history_text(entries):
    """The file form: one blank per level, HTML characters escaped, no final newline."""
    if entries is None:
        return "null"
    text = json.dumps(entries, ensure_ascii=False, indent=1, separators=(",", ": "))
    return text.replace("<", "\\u003c").replace(">", "\\u003e").replace("&", "\\u0026")
