"""What changes on screen by itself, and when: the main panel's clock ticks
every second while the panel is shown (also after it was hidden and shown
again), the pet keeps moving while shown (also after being hidden and shown),
and the reminder window's pomodoro card follows a command given through the
control channel at once and then counts down every second. The programs
sleep between these changes; these checks see that nothing the user watches
stopped with them. Changes are read as differing screen grabs a little more
than a second apart."""
import hashlib
import subprocess
import time

import pytest

import conftest
from conftest import (DIST, find_window, free_port, http, screenshot, start_program, wait_for, wine_path, wininfo)

HXBOX = DIST / "hxbox.exe"
MAIN, REMIND, PET = "HexiuBoxMain", "HexiuRemindTool", "HexiuBoxPet"
WM_CLOSE, WM_COMMAND = 0x0010, 0x0111
CMD_OPEN, CMD_REMIND = 4001, 4011


class Hub:
    def __init__(self, env, data):
        self.env, self.data, self.port = env, data, free_port()
        self.prog = start_program(HXBOX, ["-data", wine_path(data), "-port", self.port], env=env, port=self.port)
        conftest._started.remove(self.prog)

    def win(self, cls, visible=True, timeout=10):
        return wait_for(lambda: find_window(cls, env=self.env, visible=visible, timeout=0), timeout,
                        f"{cls} {'shown' if visible else 'hidden'}")

    def post(self, cls, msg, wp=0, lp=0):
        assert wininfo("post", cls, msg, wp, lp, env=self.env).rc == 0

    def call(self, method, path, body=None):
        r = http(method, self.port, path, body)
        assert r.status == 200, (path, r.status, r.body)
        return r.json


@pytest.fixture(scope="module")
def hub(fresh_prefix, tmp_path_factory):
    data = tmp_path_factory.mktemp("timing")
    h = Hub(fresh_prefix, data)
    h.win(MAIN)
    yield h
    h.prog.stop()


def grab(name, rect=None, title=None, crop=None):
    """A hash of the pixels of a screen grab (the root's rect, or a titled
    window's own surface, cut to crop = left, top, right, bottom)."""
    path = screenshot(conftest.ARTIFACTS / name, rect=rect, title=title)
    args = ["convert", str(path)]
    if crop:
        l, t, r, b = crop
        args += ["-crop", f"{r - l}x{b - t}+{l}+{t}", "+repage"]
    return hashlib.sha256(subprocess.run(args + ["rgb:-"], stdout=subprocess.PIPE, check=True).stdout).hexdigest()


def client_rect(w, left, top, right, bottom):
    return (w["client_left"] + left, w["client_top"] + top, w["client_left"] + right, w["client_top"] + bottom)


def ticks(take, gap=1.3, tries=3):
    """True when two grabs `gap` seconds apart differ (tried a few times, so a
    grab that straddles a repaint does not decide)."""
    for _ in range(tries):
        a = take()
        time.sleep(gap)
        if take() != a:
            return True
    return False


def test_the_panel_clock_ticks_while_shown_and_again_after_a_hide(hub):
    w = hub.win(MAIN)
    clock = lambda: grab("hxbox_timing_clock.png", rect=client_rect(w, 64, 78, 604, 200))  # noqa: E731
    assert ticks(clock), "the clock did not change within a second"
    hub.post(MAIN, WM_CLOSE)  # closing only hides the panel
    hub.win(MAIN, visible=False)
    time.sleep(1.5)
    hub.post(MAIN, WM_COMMAND, CMD_OPEN)
    w = hub.win(MAIN)
    assert ticks(clock), "the clock stayed still after the panel came back"


def test_the_pet_moves_while_shown_and_again_after_a_hide(hub):
    hub.win(PET)
    pet = lambda: grab("hxbox_timing_pet.png", title="禾岫桌宠")  # noqa: E731
    assert ticks(pet, gap=0.4), "the pet stood still"
    hub.call("POST", "/api/pet/hide")
    hub.win(PET, visible=False)
    hub.call("POST", "/api/pet/show")
    hub.win(PET)
    assert ticks(pet, gap=0.4), "the pet stood still after it was shown again"


def test_the_pomodoro_card_follows_a_channel_command_and_counts_down(hub):
    hub.post(MAIN, WM_COMMAND, CMD_REMIND)
    w = hub.win(REMIND)
    # The countdown's middle, in the window's own surface (its client area):
    # the card sits 214 pixels above the client's bottom and the time is
    # centred; the edit boxes' blinking caret stays outside.
    cw, ch = w["client_width"], w["client_height"]
    middle = (cw // 2 - 120, ch - 214 + 8, cw // 2 + 120, ch - 214 + 76)
    card = lambda: grab("hxbox_timing_pomodoro.png", title=w["title"], crop=middle)  # noqa: E731
    time.sleep(1.0)
    idle = card()
    assert hub.call("GET", "/api/pomodoro")["state"] == "空闲"
    hub.call("POST", "/api/pomodoro/start")
    # Nothing touched the window: the command alone redraws the card.
    wait_for(lambda: card() != idle, timeout=3, what="the card to leave its idle look")
    assert ticks(card), "the countdown did not move within a second"
    hub.call("POST", "/api/pomodoro/pause")
    time.sleep(0.8)
    assert not ticks(card, gap=1.3, tries=1), "a paused countdown still moved"
    hub.call("POST", "/api/pomodoro/reset")
    wait_for(lambda: card() == idle, timeout=3, what="the idle look again")
