#!/usr/bin/env python3
"""Writes the fuzzers' seed corpora: argument vectors and small images made
here, never game images."""
import os
import sys

out = sys.argv[1]
cli = os.path.join(out, "cli_fuzz")
img = os.path.join(out, "image_fuzz")
os.makedirs(cli, exist_ok=True)
os.makedirs(img, exist_ok=True)

vectors = [
    ["i2048.bin"],
    ["-r", "i4096.bin"],
    ["-k0", "-f0", "-w1", "i8192.bin"],
    ["-k2", "-v10", "i2048.bin"],
    ["-ts", "i2048.bin+i8192.bin"],
    ["-ts", "-sF000", "-c1F", "-m01", "i8448.bin"],
    ["-d3", "-p", "i16384.bin", "i32768.bin"],
    ["-d2", "-bF8", "i8192.bin"],
    ["-bF6", "i8192.bin"],
    ["-h0.5", "-i0.2", "-080", "-11", "i2048.bin"],
    ["-oout.wav", "i6144.bin"],
    ["-oout", "i2048.bin", "i4096.bin"],
    ["*.bin"],
    ["i?0??.bin", "i100.bin"],
    ["-x"],
    ["-"],
    ["-c", "-m"],
    ["-v08", "i2048.bin"],
    ["-tS"],
    ["i65536.bin", "-r"],
    ["-r", "i32767.bin++i2048.bin"],
    ["-d0", "i12288.bin"],
    ["missing.bin"],
]
for n, v in enumerate(vectors):
    with open(os.path.join(cli, "seed%02d" % n), "wb") as f:
        f.write(b"\0".join(a.encode() for a in v))


def image(size, fill=0x00, vector=(0x00, 0xF0), at=None):
    b = bytearray([fill]) * size
    if at is not None:
        b[at] = vector[0]
        b[at + 1] = vector[1]
    for i in range(0, size, 97):
        b[i] = (i * 31) & 0xFF
    return bytes(b)


# Settings bytes, then image bytes.  Bit 7 of the first byte pads the image
# to a size the converter takes.
images = [
    (b"\x00\x00\x00\x00", image(2048, at=0x7FC)),
    (b"\x02\x00\x00\x00", image(4096, at=0xFFC)),
    (b"\x01\x00\x00\x00", image(2048, at=0x7FC)),
    (b"\x03\x00\x00\x00", image(4096, at=0xFFC)),
    (b"\x00\x04\x00\x00", image(8192, fill=0xFF)),
    (b"\x02\x00\x00\x00", image(16384)),
    (b"\x02\x00\x00\x02", image(32768)),
    (b"\x02\x00\x00\x00", image(65536)),
    (b"\x02\x00\x00\x00", image(6144)),
    (b"\x02\x00\x00\x00", image(8192, at=0x1FFC) + bytes([0x00, 0xF8, 0x1B, 0x18, 0, 0]) + bytes(250)),
    (b"\x03\x00\x00\x00", image(8192) + bytes([0x00, 0xF8, 0x1B, 0x30]) + bytes(252)),
    (b"\x82\x00\x00\x00", b"\x12\x34"),
    (b"\xC2\x00\x00\x00", b"\x00"),
    (b"\x02\x00\x00\x00", b""),
    (b"\x02\x00\x00\x00", image(12288)),
]
for n, (settings, data) in enumerate(images):
    with open(os.path.join(img, "seed%02d" % n), "wb") as f:
        f.write(settings + data)


# tonecheck's inputs: small loads made here from the load stream format
# (tone bytes, sync byte, header block, page records), as raw streams and
# as WAV files of a few layouts.  Each is both a WAV and a raw stream to
# the fuzzer.
chk = os.path.join(out, "check_fuzz")
os.makedirs(chk, exist_ok=True)


def fix_sum(bs):
    """The checksum byte that makes all of bs sum to 0x55."""
    return (0x55 - sum(bs)) & 0xFF


def load(pages, tone=24, multi=0, bad_page=None):
    start = [0x00, 0xF0, 0xCA, len(pages), 0, multi, 0x61, 0x01]
    start[4] = fix_sum(start)
    s = bytearray([0x55] * tone + [0x54] + start)
    for j, page in enumerate(pages):
        pg = (j * 4) & 0xFF
        s += bytes([pg, fix_sum([pg] + list(page))]) + page
        if j == bad_page:
            s[-10] ^= 0x08
    return bytes(s + bytearray([0x55] * 8))


def page(k):
    return bytes((i * 7 + k * 13) & 0xFF for i in range(256))


def wav(stream, rate=22050, zero=3, one=5, bits=8, channels=1, invert=False, level=100):
    frames = []
    for byte in stream:
        for bit in range(7, -1, -1):
            n = one if byte >> bit & 1 else zero
            high = (n + 1) // 2
            frames += [level] * high + [-level] * (n - high)
    if invert:
        frames = [-v for v in frames]
    data = bytearray()
    for v in frames:
        for _ in range(channels):
            data += bytes([128 + v]) if bits == 8 else (v * 256).to_bytes(2, "little", signed=True)
    block = channels * bits // 8
    fmt = (b"fmt " + (16).to_bytes(4, "little") + (1).to_bytes(2, "little") + channels.to_bytes(2, "little")
           + rate.to_bytes(4, "little") + (rate * block).to_bytes(4, "little") + block.to_bytes(2, "little")
           + bits.to_bytes(2, "little"))
    body = b"WAVE" + fmt + b"data" + len(data).to_bytes(4, "little") + data + (b"\0" if len(data) % 2 else b"")
    return b"RIFF" + len(body).to_bytes(4, "little") + body


one_page = load([page(1)])
two_loads = load([page(2)], multi=0) + load([page(3), page(4)], multi=1)
check_seeds = [
    one_page,
    two_loads,
    load([page(5)], bad_page=0),
    load([]),
    load([page(6)] * 3)[:-300],
    wav(one_page),
    wav(load([]), invert=True),
    wav(load([page(7)]), bits=16, channels=2, level=30),
    wav(load([page(8)]), rate=11025, zero=2, one=4, level=10),
    wav(load([page(9)], bad_page=0))[:-700],
    b"RIFF\x24\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00\x44\xac\x00\x00\x44\xac\x00\x00\x01\x00\x08\x00"
    b"data\x00\x00\x00\x00",
]
for n, data in enumerate(check_seeds):
    with open(os.path.join(chk, "seed%02d" % n), "wb") as f:
        f.write(data)
