"""hxvault's machine commands against an independent container reader and
writer (tests/hxvault_container.py): containers cross-open both ways at the
chunk edges, other writers' chunk sizes and names open here, damaged or cut
containers fail with the reader's error and leave no output file, and the
password flag's forms."""
import sys

import pytest

from conftest import DIST, ROOT, run_ai, wine_path

sys.path.insert(0, str(ROOT / "tests"))
import hxvault_container as hc  # noqa: E402

HXVAULT = DIST / "tools" / "hxvault.exe"
PW = "口令-pass1"
MiB = 1 << 20


def data_of(n):
    return bytes((i * 131 + i // 7) & 0xFF for i in range(min(n, 1 << 16))) * (n >> 16) + \
        bytes((i * 131 + i // 7) & 0xFF for i in range(n & 0xFFFF))


def encrypt(src, out, *extra, pw=PW, stdin=None):
    return run_ai(HXVAULT, "encrypt", "--in", wine_path(src), "--out", wine_path(out), *(["--pw", pw] if pw else []),
                  *extra, stdin=stdin)


def decrypt(src, out, pw=PW):
    return run_ai(HXVAULT, "decrypt", "--in", wine_path(src), "--out", wine_path(out), "--pw", pw)


def leftovers(folder, out):
    return sorted(p.name for p in folder.iterdir() if p.name.startswith(out.name))


@pytest.mark.parametrize("size", [0, 1, 4 * MiB, 4 * MiB + 1])
def test_our_containers_open_in_the_script_and_the_scripts_open_here(tmp_path, size):
    data = data_of(size)
    src = tmp_path / "报告 1.bin"
    src.write_bytes(data)
    r = encrypt(src, tmp_path / "a.hxvault")
    assert r.rc == 0, r
    blob = (tmp_path / "a.hxvault").read_bytes()
    assert r.json == {"bytes": len(blob), "in": wine_path(src), "mode": "encrypt", "ok": True,
                      "out": wine_path(tmp_path / "a.hxvault")}
    chunks = -(-size // (4 * MiB))
    assert len(blob) == 44 + 12 + len(src.name.encode()) + 16 + size + 28 * chunks
    assert hc.open_(blob, PW) == (src.name.encode(), data)

    (tmp_path / "b.hxvault").write_bytes(hc.seal(data, PW, "原件.bin"))
    r = decrypt(tmp_path / "b.hxvault", tmp_path / "b.out")
    assert r.rc == 0, r
    assert r.json["orig_name"] == "原件.bin" and r.json["bytes"] == size
    assert (tmp_path / "b.out").read_bytes() == data


@pytest.mark.parametrize("size,chunk,name", [
    (3000, 1000, "full-last.txt"),   # the last chunk is a full one
    (2500, 1000, ""),                # an empty name
    (100, 64 << 20, "big-chunk"),    # the largest chunk size accepted
    (5, 1, "one-byte-chunks"),
])
def test_other_writers_chunk_sizes_open(tmp_path, size, chunk, name):
    data = data_of(size)
    (tmp_path / "c.hxvault").write_bytes(hc.seal(data, PW, name, chunk=chunk))
    r = decrypt(tmp_path / "c.hxvault", tmp_path / "c.out")
    assert r.rc == 0 and r.json["orig_name"] == name, r
    assert (tmp_path / "c.out").read_bytes() == data


def cut(blob, how):
    offs = hc.chunk_offsets(blob)
    if how == "byte changed":
        return blob[:offs[0] + 40] + bytes([blob[offs[0] + 40] ^ 1]) + blob[offs[0] + 41:]
    if how == "cut inside a chunk":
        return blob[:-3]
    if how == "cut inside a nonce":
        return blob[:offs[1] + 7]
    if how == "cut between chunks":
        return blob[:offs[1]]
    raise ValueError(how)


@pytest.mark.parametrize("how,ours,err", [
    ("byte changed", True, "解密失败: " + hc.ERR_GCM),
    ("cut inside a chunk", True, "解密失败: " + hc.ERR_GCM),
    ("cut inside a nonce", True, "解密失败: 数据流中断: unexpected EOF"),
    ("cut between chunks", True, "解密失败: 数据流中断: 文件在块边界处被截断"),
    ("byte changed", False, "解密失败: " + hc.ERR_GCM),
    ("cut inside a chunk", False, "解密失败: " + hc.ERR_GCM),
    ("cut inside a nonce", False, "解密失败: 数据流中断: unexpected EOF"),
    # Another writer's container carries nothing that shows this cut.
    ("cut between chunks", False, None),
])
def test_damage_fails_and_leaves_no_output(tmp_path, how, ours, err):
    data = data_of(4 * MiB + 10)
    if ours:
        (tmp_path / "p.bin").write_bytes(data)
        assert encrypt(tmp_path / "p.bin", tmp_path / "x.hxvault").rc == 0
        blob = (tmp_path / "x.hxvault").read_bytes()
    else:
        blob = hc.seal(data, PW, "p.bin")
    (tmp_path / "x.hxvault").write_bytes(cut(blob, how))
    out = tmp_path / "x.out"
    r = decrypt(tmp_path / "x.hxvault", out)
    if err is None:
        assert r.rc == 0 and out.read_bytes() == data[:4 * MiB], r
        return
    assert r.rc == 1 and r.json == {"error": err, "ok": False}, r
    assert leftovers(tmp_path, out) == []


def test_errors_and_password_forms(tmp_path):
    src = tmp_path / "s.txt"
    src.write_bytes(b"secret text")
    out = tmp_path / "s.hxvault"
    cases = [
        (run_ai(HXVAULT), "缺少子命令，可用: encrypt / decrypt / strength"),
        (run_ai(HXVAULT, "seal"), "未知子命令: seal（可用: encrypt / decrypt / strength）"),
        (run_ai(HXVAULT, "encrypt", "--out", wine_path(out), "--pw", PW),
         "encrypt 需要 --in 输入路径、--out 输出路径与 --pw 密码"),
        (encrypt(src, out, pw="abc"), "密码至少 4 位"),
        (encrypt(src, out, "--pw", pw=None), "--pw 需要密码值（- 表示从标准输入读取）"),
        (run_ai(HXVAULT, "decrypt", "--in", wine_path(out)), "decrypt 需要 --in 密文路径、--out 输出路径与 --pw 密码"),
        (run_ai(HXVAULT, "decrypt", "--in", wine_path(out), "--out", wine_path(src), "--pw", ""), "请提供 --pw 密码"),
    ]
    for r, msg in cases:
        assert r.rc == 1 and r.json == {"error": msg, "ok": False}, (msg, r)
    missing = encrypt(tmp_path / "none.txt", out)
    assert missing.json["error"].startswith("无法读取输入文件: ")
    assert not out.exists()

    # "-" reads the password from standard input; the result opens with it.
    assert encrypt(src, out, pw="-", stdin="从标准输入-1\r\n").rc == 0
    assert hc.open_(out.read_bytes(), "从标准输入-1")[1] == b"secret text"

    # A wrong password fails before the output exists.
    r = decrypt(out, tmp_path / "w.txt", pw="wrong-pw")
    assert r.json == {"error": hc.ERR_GCM, "ok": False}
    assert leftovers(tmp_path, tmp_path / "w.txt") == []

    r = run_ai(HXVAULT, "strength", "--pw", "abcDEF1234abcd")
    assert r.rc == 0 and r.json == {"mode": "strength", "ok": True, "score": 3}
    assert run_ai(HXVAULT, "strength").json["score"] == 0
