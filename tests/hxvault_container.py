"""An independent writer and reader of the file safe's container, written
from the layout alone with Python's hashlib and `cryptography`, for the tests
to check hxvault against. The key label is read from cmd/hxvault/container.h,
the one place it is written."""
import hashlib
import os
import re
import struct
from pathlib import Path

from cryptography.hazmat.primitives.ciphers.aead import AESGCM

ROOT = Path(__file__).resolve().parents[1]
LABEL = re.search(r'kKeyLabel\[\] = "([^"]*)"', (ROOT / "cmd/hxvault/container.h").read_text()).group(1).encode()
assert len(LABEL) == 12
MAGIC = b"HXVAULT1"
ITER = 200000
CHUNK = 4 << 20
ERR_GCM = "密码错误或文件已损坏（GCM 校验失败）"


class ContainerError(Exception):
    pass


def derive(password, salt16, purpose):
    pw = password.encode() if isinstance(password, str) else password
    salt = salt16 + hashlib.sha256(LABEL + bytes([purpose])).digest()[:8]
    return hashlib.pbkdf2_hmac("sha256", pw, salt, ITER, 32)


def seal(data, password, name, chunk=CHUNK, salt=None, iterations=ITER):
    """A container as a plain writer of the layout makes it: random nonces,
    the last chunk possibly full, no chunk for empty data."""
    salt = salt or os.urandom(16)
    nk, dk = derive(password, salt, 1), derive(password, salt, 2)
    nb = name.encode() if isinstance(name, str) else name
    nonce = os.urandom(12)
    sealed = AESGCM(nk).encrypt(nonce, nb, None)
    out = [MAGIC, salt, struct.pack("<II", iterations, chunk), bytes(8), struct.pack("<I", 12 + len(sealed)),
           nonce, sealed]
    a = AESGCM(dk)
    for i in range(0, len(data), chunk):
        n = os.urandom(12)
        out += [n, a.encrypt(n, data[i:i + chunk], None)]
    return b"".join(out)


def open_(blob, password):
    """(name bytes, data) by the layout's reading rules; ContainerError with
    the reader's message otherwise."""
    if len(blob) < 40:
        raise ContainerError("不是有效的禾岫保险箱文件")
    if blob[:8] != MAGIC:
        raise ContainerError("不是有效的禾岫保险箱文件")
    chunk = struct.unpack_from("<I", blob, 28)[0]
    if chunk == 0 or chunk > 64 << 20:
        raise ContainerError("文件头异常")
    salt = blob[8:24]
    (L,) = struct.unpack_from("<I", blob, 40)
    if L < 28 or L > 2060:
        raise ContainerError(ERR_GCM)
    block = blob[44:44 + L]
    try:
        name = AESGCM(derive(password, salt, 1)).decrypt(block[:12], block[12:], None)
    except Exception:
        raise ContainerError(ERR_GCM)
    a = AESGCM(derive(password, salt, 2))
    pos, out = 44 + L, []
    while pos < len(blob):
        nonce = blob[pos:pos + 12]
        if len(nonce) < 12:
            raise ContainerError("数据流中断")
        body = blob[pos + 12:pos + 12 + chunk + 16]
        if not body:
            raise ContainerError("数据流中断")
        try:
            out.append(a.decrypt(nonce, body, None))
        except Exception:
            raise ContainerError(ERR_GCM)
        pos += 12 + len(body)
    return name, b"".join(out)


def chunk_offsets(blob):
    """Where each chunk's nonce starts, by the header's chunk size."""
    chunk = struct.unpack_from("<I", blob, 28)[0]
    (L,) = struct.unpack_from("<I", blob, 40)
    pos, offs = 44 + L, []
    while pos < len(blob):
        offs.append(pos)
        pos += 12 + min(chunk + 16, len(blob) - pos - 12)
    return offs
