"""The probe and screenshot fixtures themselves work: a test that relies on
them must fail because of the program, not the harness."""
import shutil
import subprocess
import time

from conftest import TESTBIN, find_window, list_windows, pixel, screenshot, start_program, wininfo


def test_pixel_reads_the_colour_of_a_known_image(tmp_path):
    png = tmp_path / "known.png"
    subprocess.run(["convert", "-size", "3x2", "xc:rgb(16,32,48)", "-fill", "rgb(200,100,0)",
                    "-draw", "point 2,1", str(png)], check=True)
    assert pixel(png, 0, 0) == (16, 32, 48)
    assert pixel(png, 2, 1) == (200, 100, 0)


def test_window_probe_and_screenshot_see_a_real_window(tmp_path):
    assert wininfo("find", "NoSuchClassHere").rc == 1
    assert find_window("NoSuchClassHere", timeout=0) is None

    # The stand-in tool opens a 320 x 200 window of the class it is given,
    # painted with the system's window colour (white).
    exe = tmp_path / "probe.exe"
    shutil.copy(TESTBIN / "fake-tool.exe", exe)
    prog = start_program(exe, ["HxFixtureProbe"])
    try:
        w = find_window("HxFixtureProbe", timeout=20, visible=True)
        assert w, "the probe did not find the window"
        assert (w["class"], w["title"]) == ("HxFixtureProbe", "HxFixtureProbe")
        assert (w["right"] - w["left"], w["bottom"] - w["top"]) == (320, 200)
        assert w["hwnd"] in [x["hwnd"] for x in list_windows()]

        # The window's own surface is its client area: the window less its
        # frame and caption.
        shot = screenshot(tmp_path / "probe.png", title="HxFixtureProbe", judge=False)  # one colour by design
        width, height = (int(v) for v in subprocess.run(["identify", "-format", "%w %h", str(shot)],
                                                        stdout=subprocess.PIPE, check=True).stdout.decode().split())
        assert 280 <= width <= 320 and 140 <= height < 200, (width, height)
        assert pixel(shot, width // 2, height // 2) == (255, 255, 255)

        crop = screenshot(tmp_path / "screen.png", rect=(0, 0, 40, 30), judge=False)  # the desktop's corner
        size = subprocess.run(["identify", "-format", "%w %h", str(crop)], stdout=subprocess.PIPE,
                              check=True).stdout.decode().split()
        assert [int(v) for v in size] == [40, 30]
    finally:
        prog.stop()
    deadline = time.time() + 10
    while wininfo("find", "HxFixtureProbe").rc == 0 and time.time() < deadline:
        time.sleep(0.2)
    assert wininfo("find", "HxFixtureProbe").rc == 1
