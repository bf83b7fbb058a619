"""Reads and writes hx-pass vault files by their layout, with Python's own
hashlib and cryptography, as an independent check of the program's sealing.

Layout: "HXPV" "1" | iterations (uint32 big-endian) | 16-byte salt |
12-byte nonce | AES-256-GCM cipher text of the JSON document + 16-byte tag.
The key is PBKDF2-HMAC-SHA256 of the master password's UTF-8 bytes.

Usage as a script:
  python3 hxpass_vault.py read  VAULT MASTER          # prints the document
  python3 hxpass_vault.py write VAULT MASTER < doc.json
"""
import hashlib
import json
import os
import struct
import sys

from cryptography.hazmat.primitives.ciphers.aead import AESGCM

MAGIC = b"HXPV1"
ITERATIONS = 150000


def derive(master, salt, iterations):
    return hashlib.pbkdf2_hmac("sha256", master.encode("utf-8"), salt, iterations, 32)


def parse(data):
    """(iterations, salt, nonce, sealed) of the file's bytes."""
    if len(data) < 37 or data[:5] != MAGIC:
        raise ValueError("not a vault file")
    (iterations,) = struct.unpack(">I", data[5:9])
    return iterations, data[9:25], data[25:37], data[37:]


def open_bytes(data, master):
    iterations, salt, nonce, sealed = parse(data)
    plain = AESGCM(derive(master, salt, iterations)).decrypt(nonce, sealed, None)
    return json.loads(plain.decode("utf-8"))


def seal_bytes(doc, master, iterations=ITERATIONS, salt=None, nonce=None):
    salt = salt or os.urandom(16)
    nonce = nonce or os.urandom(12)
    plain = json.dumps(doc, ensure_ascii=False, separators=(",", ":")).encode("utf-8")
    sealed = AESGCM(derive(master, salt, iterations)).encrypt(nonce, plain, None)
    return MAGIC + struct.pack(">I", iterations) + salt + nonce + sealed


def read(path, master):
    with open(path, "rb") as f:
        return open_bytes(f.read(), master)


def write(path, master, doc, iterations=ITERATIONS):
    with open(path, "wb") as f:
        f.write(seal_bytes(doc, master, iterations))


def entry(id, title, **kw):
    e = {"id": id, "title": title, "username": "", "password": "", "url": "", "note": "", "category": "",
         "updated_at": "2025-03-01T09:30:00+08:00"}
    e.update(kw)
    return e


def document(entries, created="2025-03-01T09:00:00+08:00"):
    return {"version": 1, "created_at": created, "updated_at": created, "entries": entries}


if __name__ == "__main__":
    cmd, path, master = sys.argv[1:4]
    if cmd == "read":
        print(json.dumps(read(path, master), ensure_ascii=False, indent=2))
    elif cmd == "write":
        write(path, master, json.load(sys.stdin))
    else:
        sys.exit("usage: hxpass_vault.py read|write VAULT MASTER")
