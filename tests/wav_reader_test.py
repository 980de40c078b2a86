"""Every output format read back by Python's own WAV reader.

Run as: wav_reader_test.py PATH_TO_TONEBIN
"""

import os
import random
import subprocess
import sys
import tempfile
import unittest
import wave

TONEBIN = None

# Per format: options, rate, channels, sample width in bytes, zero-bit and
# one-bit periods in frames, header-tone and closing-tone bytes, clearing
# periods and frames per clearing period.
FORMATS = [
    ("default", [], 44100, 1, 1, 6, 10, 688, 343, 86, 51),
    ("-k0", ["-k0"], 22050, 1, 1, 3, 7, 550, 274, 84, 26),
    ("-k1", ["-k1"], 44100, 1, 1, 6, 10, 688, 343, 86, 51),
    ("-k2", ["-k2"], 44100, 2, 2, 6, 10, 688, 343, 86, 51),
]

# The header block of a 2K image of zero bytes: start 0x0000, the 2K
# scheme's control byte, no page sent.
ZERO_2K_HEADER = bytes([0x00, 0x00, 0xCA, 0x00, 0x8A, 0x00, 0x00, 0x01])


def ones(data):
    return sum(bin(b).count("1") for b in data)


def frames_of(stream, zero, one):
    bits_one = ones(stream)
    return bits_one * one + (8 * len(stream) - bits_one) * zero


def cart_image(size, seed):
    rng = random.Random(seed)
    image = bytearray(rng.randrange(256) for _ in range(size))
    image[size - 4] = 0x00
    image[size - 3] = 0xF0
    return bytes(image)


def run(args, cwd):
    return subprocess.run([TONEBIN] + args, cwd=cwd, capture_output=True, timeout=60)


class WavReaderTest(unittest.TestCase):
    def check_params(self, path, rate, channels, width):
        size = os.path.getsize(path)
        with wave.open(path, "rb") as w:
            self.assertEqual(w.getframerate(), rate)
            self.assertEqual(w.getnchannels(), channels)
            self.assertEqual(w.getsampwidth(), width)
            self.assertEqual(w.getcomptype(), "NONE")
            frames = w.getnframes()
            self.assertEqual(frames * channels * width, size - 44)
            data = w.readframes(frames)
            self.assertEqual(len(data), size - 44)
        with open(path, "rb") as f:
            head = f.read(44)
        self.assertEqual(int.from_bytes(head[4:8], "little"), size - 8)
        self.assertEqual(int.from_bytes(head[40:44], "little"), size - 44)
        return frames

    def test_zero_image_in_every_format(self):
        for name, opts, rate, channels, width, zero, one, header, closing, periods, period in FORMATS:
            with self.subTest(format=name), tempfile.TemporaryDirectory() as d:
                with open(os.path.join(d, "z.bin"), "wb") as f:
                    f.write(bytes(2048))
                r = run(opts + ["z.bin"], d)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                frames = self.check_params(os.path.join(d, "z.wav"), rate, channels, width)
                stream = b"\x55" * header + b"\x54" + ZERO_2K_HEADER + b"\x55" * closing
                self.assertEqual(frames, periods * period + frames_of(stream, zero, one))

    def test_multiload_group_in_every_format(self):
        for name, opts, rate, channels, width, *_ in FORMATS:
            with self.subTest(format=name), tempfile.TemporaryDirectory() as d:
                with open(os.path.join(d, "a.bin"), "wb") as f:
                    f.write(cart_image(4096, 1))
                with open(os.path.join(d, "b.bin"), "wb") as f:
                    f.write(cart_image(2048, 2))
                r = run(opts + ["a.bin+b.bin"], d)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                self.check_params(os.path.join(d, "a.wav"), rate, channels, width)

    def test_raw_output_is_no_wav(self):
        with tempfile.TemporaryDirectory() as d:
            with open(os.path.join(d, "z.bin"), "wb") as f:
                f.write(bytes(2048))
            r = run(["-r", "z.bin"], d)
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
            path = os.path.join(d, "z.wav")
            self.assertEqual(os.path.getsize(path), 5426)
            with open(path, "rb") as f:
                self.assertNotEqual(f.read(4), b"RIFF")
            with self.assertRaises(wave.Error):
                wave.open(path, "rb").close()


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: wav_reader_test.py PATH_TO_TONEBIN")
    TONEBIN = os.path.abspath(sys.argv.pop(1))
    unittest.main()
