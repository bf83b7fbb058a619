#!/usr/bin/env python3
"""The programs of the suite as their records in frame/programs.def name them,
for the build, the tests and the benches, so that a program is listed once.

As a module: programs() gives every record in the file's order, program(exe)
one of them, and each record's exe, catalogue id (tool), window classes,
default port, icon file and where the installed form keeps it.
As a command: `suite.py icons` prints "exe;icon file;..." for the build,
`suite.py list` one line per program."""
import re
import sys
from dataclasses import dataclass
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
DEF = ROOT / "frame" / "programs.def"


@dataclass(frozen=True)
class Program:
    name: str  # the record's name in the code (hx::ids::<name>)
    exe: str  # file name without ".exe"
    tool: str  # the hub's catalogue id, "" for the hub itself
    icon: str  # the icon's file as installed beside the program
    windowClass: str
    altClass: str
    port: int  # the channel's default port, 0 when none

    @property
    def hub(self):
        return not self.tool

    @property
    def path(self):
        """Where the installed form keeps it, under dist/."""
        return f"{self.exe}.exe" if self.hub else f"tools/{self.exe}.exe"

    @property
    def icon_path(self):
        """Where the installed form keeps its icon, under dist/."""
        return self.icon if self.hub else f"tools/{self.icon}"


def _records(text):
    """(name, body) of each HX_PROGRAM(name, body) with comments taken out:
    a small scanner, since strings hold "//", brackets and commas."""
    out, i, n = [], 0, len(text)
    clean = []
    while i < n:  # comments out, strings kept whole
        c = text[i]
        if c == '"':
            j = i + 1
            while text[j] != '"':
                j += 2 if text[j] == "\\" else 1
            clean.append(text[i:j + 1])
            i = j + 1
        elif text.startswith("//", i):
            i = text.find("\n", i)
            i = n if i < 0 else i
        else:
            clean.append(c)
            i += 1
    text = "".join(clean)
    for m in re.finditer(r"\bHX_PROGRAM\(\s*(\w+)\s*,", text):
        depth, j = 1, m.end()
        while depth:
            if text[j] == '"':
                j += 1
                while text[j] != '"':
                    j += 2 if text[j] == "\\" else 1
            elif text[j] == "(":
                depth += 1
            elif text[j] == ")":
                depth -= 1
            j += 1
        out.append((m.group(1), text[m.end():j - 1]))
    return out


_FIELD = re.compile(r'\.(\w+)\s*=\s*("(?:[^"\\]|\\.)*"|[^,]+)')


def _value(v):
    v = v.strip()
    if v.startswith('"'):
        return v[1:-1].encode().decode("unicode_escape").encode("latin-1").decode("utf-8")
    return v


def programs(path=DEF):
    out = []
    for name, body in _records(Path(path).read_text(encoding="utf-8")):
        f = {k: _value(v) for k, v in _FIELD.findall(body)}
        tool = f.get("tool", "")
        icon = f.get("icon", "") or (tool or f["exe"]) + ".ico"
        out.append(Program(name, f["exe"], tool, icon, f.get("windowClass", ""), f.get("altClass", ""),
                           int(f.get("defaultPort", "0"))))
    return out


def program(exe):
    """The record whose exe is `exe` (with or without ".exe")."""
    exe = exe.removesuffix(".exe")
    for p in programs():
        if p.exe == exe:
            return p
    raise KeyError(exe)


def by_tool(tool):
    """The record the hub's catalogue knows under the id, None for a card
    that is no program of the suite."""
    return next((p for p in programs() if p.tool == tool), None)


if __name__ == "__main__":
    what = sys.argv[1] if len(sys.argv) > 1 else "list"
    if what == "icons":
        print(";".join(f"{p.exe};{p.icon}" for p in programs()), end="")
    elif what == "list":
        for p in programs():
            print(p.exe, p.tool or "-", p.windowClass, p.port, p.icon)
    else:
        sys.exit(f"suite.py: unknown word {what!r} (icons, list)")
