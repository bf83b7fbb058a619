"""Every program's main window at every forced scale, on a 1600 x 1000 and a
1366 x 768 screen: the layout audit (HXUI_LAYOUT_DEBUG=1) finds nothing in
it, and a screenshot of it is kept for eyes, as
artifacts/sweep/<program>-<scale>-<screen>.png. Each test takes one program
through all its sizes, so the programs spread over the workers; every worker
keeps one prefix per screen for all of them."""
import json
import time

import pytest

from conftest import (DIST, on_display, assert_audit_clean, audit_log_path, audit_log_size, find_window, free_port, http,
                      prefix_dirs, screenshot, start_program, wininfo)
from window_table import PROGRAMS

WM_COMMAND = 0x0111

SIZES = [("1600x1000", "1.0"), ("1600x1000", "1.5"), ("1600x1000", "2.0"), ("1366x768", "1.0"), ("1366x768", "1.5")]


def _sweep_one(env, tmp, artifacts, prog, screen, scale, ui_scale=None):
    """The window's audit findings at the forced scale (or at the hub's own
    size setting, `ui_scale`, with no forced scale), its screenshot saved."""
    name, exe, args, listens, cls, show = prog
    env = {**env, "HXUI_LAYOUT_DEBUG": "1"}
    if ui_scale is None:
        env["HXUI_SCALE"] = scale
    setting = prefix_dirs(env)["localappdata"] / "hxui" / "ui-scale.txt"
    if ui_scale is not None:
        setting.parent.mkdir(parents=True, exist_ok=True)
        setting.write_text(ui_scale)
    since = audit_log_size(env)
    port = free_port()
    path = exe(tmp) if callable(exe) else DIST / exe
    p = start_program(path, args(tmp, str(port)), env=env, port=port if listens else None)
    try:
        if show:
            assert find_window(show[0], env=env, timeout=30), f"{show[0]} did not open"
            wininfo("post", show[0], WM_COMMAND, show[1], 0, env=env)
        win = find_window(cls, env=env, visible=True, timeout=30)
        assert win is not None, f"{cls} did not open"
        if name == "hub":
            # The hub audits its windows itself and answers with the findings.
            time.sleep(2)
            results = http("GET", port, "/api/ui/audit", timeout=30).json["results"]
            findings = [json.dumps(r, ensure_ascii=False) for r in results if r["window"] == "main" and r["issues"]]
        else:
            findings = assert_audit_clean(env, cls, since=since, settle=1.5, check=False, shortened=True)
        shot = artifacts / "sweep" / f"{name}-{scale}-{screen}.png"
        shot.parent.mkdir(parents=True, exist_ok=True)
        with open(audit_log_path(env), "rb") as f:
            f.seek(since)
            shot.with_suffix(".log").write_bytes(f.read())
        win = find_window(cls, env=env, visible=True)
        # The whole window stands on the screen: a frame past its edge hides
        # buttons no one can reach.
        sw, sh = (int(v) for v in screen.split("x"))
        if win["left"] < 0 or win["top"] < 0 or win["right"] > sw or win["bottom"] > sh:
            findings.append(f"window {win['left']},{win['top']}-{win['right']},{win['bottom']} leaves the {screen} screen")
        left, top = max(0, win["client_left"]), max(0, win["client_top"])
        with on_display(env["DISPLAY"]):
            screenshot(shot,
                       rect=(left, top, left + win["client_width"], top + win["client_height"]))
    finally:
        p.stop()
        setting.unlink(missing_ok=True)
    return findings


# Faults the sweep shows that are not mended yet: the test fails on any other
# finding, and passes once these are gone.
KNOWN = {}


@pytest.mark.parametrize("prog", PROGRAMS, ids=[p[0] for p in PROGRAMS])
def test_every_window_audits_clean_at_every_scale(screens, tmp_path, artifacts_dir, prog):
    found = {}
    for screen, scale in SIZES:
        tmp = tmp_path / f"{screen}-{scale}"
        tmp.mkdir()
        lines = _sweep_one(screens[screen], tmp, artifacts_dir, prog, screen, scale)
        if lines:
            found[f"{scale}@{screen}"] = lines
    known = [KNOWN[(prog[0], k)] for k in found if (prog[0], k) in KNOWN]
    assert len(known) == len(found), json.dumps(found, ensure_ascii=False, indent=1)
    if known:
        pytest.xfail("; ".join(known))


# The hub's 宽松 size (its setting 130, a factor of 1.13 on every tool's own
# scaling, no forced scale): the windows that lay out in pixels of their own.
@pytest.mark.parametrize("prog", [p for p in PROGRAMS if p[0] in ("hxbeam", "hx-dl")], ids=["hx-dl", "hxbeam"])
def test_windows_audit_clean_at_the_hubs_loose_size(screens, tmp_path, artifacts_dir, prog):
    found = _sweep_one(screens["1600x1000"], tmp_path, artifacts_dir, prog, "1600x1000", "loose", ui_scale="130")
    assert not found, "\n".join(found)
