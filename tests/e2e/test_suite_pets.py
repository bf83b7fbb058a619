"""The suite's three desktop pets, the hub's, hx-remind's and hx-todo's, all
have their default place in the screen's bottom-right corner. Started at the
same moment on one desktop they stand apart: a pet finds the others by their
window classes and takes the next free spot. The hub and hx-remind save the
place they took on a first start and keep it saved when they start again;
whichever pet starts where another already stands moves aside."""
import json
import time

import conftest
from conftest import DIST, find_window, free_port, screenshot, start_program, wait_port, wine_path

SCREEN = (1600, 1000)  # the test display
# Program, pet window class, size, whether it saves its place in settings.json.
PETS = [
    (DIST / "hxbox.exe", "HexiuBoxPet", (184, 184), True),
    (DIST / "tools" / "hx-remind.exe", "HexiuRemindPet", (168, 168), True),
    (DIST / "tools" / "hx-todo.exe", "HexiuTodoPet", (160, 180), False),
]


def start_together(env, base):
    """Starts the three at once; their pets' windows once all are shown."""
    progs = []
    for exe, *_ in PETS:
        data = base / exe.stem
        data.mkdir(exist_ok=True)
        port = free_port()
        progs.append((start_program(exe, ["-data", wine_path(data), "-port", port], env=env, port=port,
                                    wait_for_port=False), port))
    for prog, port in progs:
        wait_port(port, 60, prog.proc)
    wins = []
    for _, cls, size, _ in PETS:
        w = find_window(cls, env=env, visible=True, timeout=30)
        assert w is not None, f"{cls} not shown"
        assert (w["right"] - w["left"], w["bottom"] - w["top"]) == size, w
        wins.append(w)
    return [p for p, _ in progs], wins


def apart(wins):
    for i, a in enumerate(wins):
        assert 0 <= a["left"] and a["right"] <= SCREEN[0] and 0 <= a["top"] and a["bottom"] <= SCREEN[1], a
        for b in wins[i + 1:]:
            assert (a["right"] <= b["left"] or b["right"] <= a["left"] or a["bottom"] <= b["top"]
                    or b["bottom"] <= a["top"]), f"{a['class']} covers {b['class']}: {a} {b}"


def saved_places(base):
    out = []
    for exe, _, _, saves in PETS:
        if saves:
            s = json.loads((base / exe.stem / "settings.json").read_text("utf-8"))
            out.append((s["pet_x"], s["pet_y"]))
    return out


def test_three_pets_started_together_stand_apart(fresh_prefix, tmp_path):
    progs, wins = start_together(fresh_prefix, tmp_path)
    time.sleep(1)  # for eyes: the pets' first frames
    screenshot(conftest.ARTIFACTS / "suite_pets.png", rect=(SCREEN[0] // 2, SCREEN[1] // 2, *SCREEN))
    apart(wins)
    # Each still in the bottom-right quarter, where its default place is.
    assert all(w["left"] >= SCREEN[0] // 2 and w["top"] >= SCREEN[1] // 2 for w in wins), wins
    # A first start saves the place it took.
    first = saved_places(tmp_path)
    assert first == [(w["left"], w["top"]) for (*_, saves), w in zip(PETS, wins) if saves]

    for p in progs:
        p.stop()
    for _, cls, *_ in PETS:
        deadline = time.time() + 20
        while find_window(cls, env=fresh_prefix, timeout=0) and time.time() < deadline:
            time.sleep(0.2)
    # Started together again, in whatever order they come up, the saved
    # places stay saved and the pets still stand apart.
    _, wins = start_together(fresh_prefix, tmp_path)
    apart(wins)
    assert saved_places(tmp_path) == first
