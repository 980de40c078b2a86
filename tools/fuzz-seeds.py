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
