"""The .ico writer behind every program's drawn icon: each program's
make_icon.py gives the colour of a pixel (or a white mark on the shared tile
or grid, through on_tile and on_grid) and this module lays the images out
as 32-bit bottom-up BMPs with an all-transparent AND mask, one per size. Each
pixel is the average of a 4 x 4 grid of samples, so edges and curves come out
smooth; the sizes reach 96 pixels, so an icon drawn at 1.5 or 2 times its
size is scaled down, not up."""
import struct

# The suite's accent, white and transparent, as (r, g, b, a).
ACCENT = (124, 92, 255, 255)
WHITE = (255, 255, 255, 255)
CLEAR = (0, 0, 0, 0)


def card(colorref):
    """A tool's card colour as the hub's catalogue writes it (0x00BBGGRR) as
    an opaque (r, g, b, a)."""
    return (colorref & 0xFF, (colorref >> 8) & 0xFF, (colorref >> 16) & 0xFF, 255)


def design(x, y, n):
    """The centre of pixel (x, y) of an n-pixel image on the 32-unit design
    square the drawn icons share."""
    k = n / 32.0
    return (x + 0.5) / k - 0.5, (y + 0.5) / k - 0.5


def in_tile(u, v):
    """Inside the shared tile: a 30-unit square with corners rounded at 7.2
    units, centred on the design square."""
    dx, dy = max(abs(u - 15.5) - 7, 0), max(abs(v - 15.5) - 7, 0)
    return dx * dx + dy * dy <= 51.84


def on_tile(mark, ground=ACCENT):
    """The pixel function of an icon that is the shared tile in `ground` with
    a white mark(u, v) on it (u, v on the design square)."""
    def pixel(x, y, n):
        u, v = design(x, y, n)
        if not in_tile(u, v):
            return CLEAR
        return WHITE if mark(u, v) else ground
    return pixel


def on_grid(mark, ground=ACCENT):
    """The pixel function of an icon drawn on a 16-cell grid: the first row
    and column stay clear, the rest is `ground` with a white mark(c, r)."""
    def pixel(x, y, n):
        k = n / 16.0
        c, r = int(x / k), int(y / k)
        if r == 0 or c == 0:
            return CLEAR
        return WHITE if mark(c, r) else ground
    return pixel


SIZES = (16, 24, 32, 48, 64, 96)
SAMPLES = 4  # per pixel and axis


def bitmap(n, pixel):
    """One n x n image; pixel(x, y, n) gives (r, g, b, a) with y from the top,
    asked at SAMPLES times the size and averaged (colours weighted by their
    alpha)."""
    k = SAMPLES
    rows = bytearray()
    for y in range(n - 1, -1, -1):  # bottom-up rows
        for x in range(n):
            r = g = b = a = 0
            for j in range(k):
                for i in range(k):
                    pr, pg, pb, pa = pixel(x * k + i, y * k + j, n * k)
                    r, g, b, a = r + pr * pa, g + pg * pa, b + pb * pa, a + pa
            if a:
                rows += bytes((round(b / a), round(g / a), round(r / a), round(a / (k * k))))
            else:
                rows += bytes(4)
    mask = b"\0" * (((n + 31) // 32) * 4 * n)
    return struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 32, 0, 0, 0, 0, 0, 0) + bytes(rows) + mask


def write_ico(out, pixel, sizes=SIZES):
    blobs = [bitmap(n, pixel) for n in sizes]
    head = struct.pack("<HHH", 0, 1, len(blobs))
    at = len(head) + 16 * len(blobs)
    for n, blob in zip(sizes, blobs):
        head += struct.pack("<BBBBHHII", n, n, 0, 0, 1, 32, len(blob), at)
        at += len(blob)
    with open(out, "wb") as f:
        f.write(head + b"".join(blobs))
