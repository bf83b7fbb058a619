"""The probe and screenshot fixtures themselves work: a test that relies on
them must fail because of the program, not the harness."""
from conftest import find_window, list_windows, screenshot, pixel, wininfo


def test_window_probe_and_screenshot(tmp_path):
    assert wininfo("find", "NoSuchClassHere").rc == 1
    # The Wine desktop itself is always listed.
    assert isinstance(list_windows(), list)
    assert find_window("NoSuchClassHere", timeout=0) is None
    shot = screenshot(tmp_path / "screen.png", rect=(0, 0, 40, 30))
    assert shot.exists()
    r, g, b = pixel(shot, 5, 5)
    assert all(0 <= v <= 255 for v in (r, g, b))
