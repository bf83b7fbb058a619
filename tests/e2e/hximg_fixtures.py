"""Images for the hx-img suites, made and read back by ImageMagick (the
oracle), never by hx-img itself."""
import subprocess

from conftest import wait_until

CONVERT = "/usr/bin/convert"
IDENTIFY = "/usr/bin/identify"


def make(path, *args):
    path.parent.mkdir(parents=True, exist_ok=True)
    subprocess.run([CONVERT, *args, str(path)], check=True)
    return path


def ident(path, fmt):
    """identify's format text of the first frame."""
    return subprocess.run([IDENTIFY, "-format", fmt, f"{path}[0]"], check=True, capture_output=True,
                          text=True).stdout


def size(path):
    w, h = ident(path, "%w %h").split()
    return int(w), int(h)


def pixel(path, x, y):
    """The 8-bit RGBA of one pixel."""
    out = subprocess.run([CONVERT, f"{path}[0]", "-alpha", "on", "-crop", f"1x1+{x}+{y}", "-depth", "8", "rgba:-"],
                         check=True, capture_output=True).stdout
    return tuple(out[:4])


def fixture_tree(root):
    """A source folder of every kind: transparent PNG, photo-like JPEG, a
    two-frame GIF, a BMP, a text file and a nested folder."""
    make(root / "a.png", "-size", "400x200", "xc:none", "-fill", "red", "-draw", "rectangle 0,0 199,199")
    make(root / "b.jpg", "-size", "300x300", "plasma:fractal", "-seed", "1", "-quality", "95")
    make(root / "sub" / "c.gif", "-size", "50x40", "xc:blue", "-size", "50x40", "xc:yellow", "-loop", "0")
    make(root / "sub" / "d.bmp", "-size", "64x32", "gradient:white-black", "-type", "TrueColor")
    (root / "notes.txt").write_text("not an image")
    return root


def quit_by_tray(prog, cls, win, env, tray_msg):
    """The close box only hides the window; the tray menu's "退出" (its last
    item) ends the program with exit code 0."""
    import json
    import time
    from conftest import find_window, wininfo
    wininfo("close", cls, env=env)
    assert find_window(cls, timeout=10, env=env, visible=False) is not None
    assert prog.running()
    wininfo("post", cls, tray_msg, 0, 0x0205, env=env)  # WM_RBUTTONUP

    def our_menu():
        listed = [json.loads(line) for line in wininfo("list", env=env).out.splitlines() if line.strip()]
        return any(w["class"] == "#32768" and w["visible"] and w["owner"] == win["hwnd"] for w in listed)
    assert wait_until(our_menu), "the tray menu did not show"
    time.sleep(0.5)
    wininfo("keys", "#32768", "end", "enter", env=env)
    assert prog.wait(timeout=20) == 0
