"""Small PDF and image fixtures for the hx-pdf suites, made without hx-pdf:
classic PDF files written here byte by byte, variants through qpdf (object
streams, encryption) and images through ImageMagick."""
import subprocess


def classic_pdf(path, pages, version="1.4", inherit=None, root_extra=""):
    """A classic PDF: pages is a list of (width, height) or None for a page
    that inherits its box from an intermediate page-tree node holding the
    `inherit` entries (text, e.g. "/MediaBox [0 0 300 400] /Rotate 90"); the
    inheriting pages come first, under that node. root_extra goes into the
    root node (a box there reaches the other pages without one)."""
    objs = {1: "<< /Type /Catalog /Pages 2 0 R >>"}
    n = 3
    mid = None
    if inherit is not None:
        mid = n
        n += 1
    font = n
    objs[font] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"
    n += 1
    kids = []
    for i, size in enumerate(pages):
        page, content = n, n + 1
        n += 2
        text = f"BT /F1 24 Tf 20 20 Td (page {i + 1}) Tj ET".encode()
        objs[content] = b"<< /Length %d >>\nstream\n" % len(text) + text + b"\nendstream"
        parent = mid if (size is None and mid) else 2
        box = "" if size is None else f" /MediaBox [0 0 {size[0]} {size[1]}]"
        objs[page] = (f"<< /Type /Page /Parent {parent} 0 R{box} /Contents {content} 0 R"
                      f" /Resources << /Font << /F1 {font} 0 R >> >> >>")
        kids.append((page, size is None and mid))
    top = [f"{p} 0 R" for p, inh in kids if not inh]
    if mid:
        objs[mid] = (f"<< /Type /Pages /Parent 2 0 R /Kids [{' '.join(f'{p} 0 R' for p, inh in kids if inh)}]"
                     f" /Count {sum(1 for _, inh in kids if inh)} {inherit} >>")
        top.insert(0, f"{mid} 0 R")
    objs[2] = f"<< /Type /Pages /Kids [{' '.join(top)}] /Count {len(pages)} {root_extra}>>"
    return raw_pdf(path, objs, version)


def raw_pdf(path, objs, version="1.4"):
    """A classic PDF of the numbered object bodies (1 is the catalog)."""
    out = bytearray(f"%PDF-{version}\n%\xe2\xe3\xcf\xd3\n".encode("latin-1"))
    offs = {}
    for num in sorted(objs):
        offs[num] = len(out)
        body = objs[num] if isinstance(objs[num], bytes) else objs[num].encode()
        out += f"{num} 0 obj\n".encode() + body + b"\nendobj\n"
    xref = len(out)
    size = max(objs) + 1
    out += f"xref\n0 {size}\n0000000000 65535 f \n".encode()
    for num in range(1, size):
        out += f"{offs[num]:010d} 00000 n \n".encode()
    out += f"trailer\n<< /Size {size} /Root 1 0 R >>\nstartxref\n{xref}\n%%EOF\n".encode()
    path.write_bytes(bytes(out))
    return path


def object_streams(src, dst):
    """The same document with its objects in object streams, left uncompressed
    so a page count from the raw bytes can see them."""
    subprocess.run(["qpdf", "--object-streams=generate", "--stream-data=uncompress", str(src), str(dst)], check=True)
    return dst


def encrypted(src, dst):
    subprocess.run(["qpdf", "--encrypt", "u", "o", "256", "--", str(src), str(dst)], check=True)
    return dst


def image(path, *args):
    subprocess.run(["convert", *args, str(path)], check=True)
    return path


def qpdf_check(path):
    r = subprocess.run(["qpdf", "--check", str(path)], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    assert r.returncode == 0, r.stdout
    return r.stdout


def pdfinfo(path, *args):
    out = subprocess.run(["pdfinfo", *args, str(path)], stdout=subprocess.PIPE, check=True, text=True).stdout
    info = {}
    for line in out.splitlines():
        k, _, v = line.partition(":")
        info[k.strip()] = v.strip()
    return info


def page_sizes(path):
    """Every page's size as pdfinfo reports it ("595 x 842 pts (A4)" → (595.0, 842.0)) and rotation."""
    n = int(pdfinfo(path)["Pages"])
    info = pdfinfo(path, "-f", "1", "-l", str(n))
    sizes = []
    for i in range(1, n + 1):
        w, _, h = info[f"Page {i:4d} size"].split()[:3]
        sizes.append((float(w), float(h), int(info[f"Page {i:4d} rot"])))
    return sizes
