#!/usr/bin/env python3
"""Assembles the web page from web/ and the linked core.

The served folder gets the page's files as they are, but for index.html,
whose footer gets the version and the licence, the icons drawn here, and
a service worker whose cache name carries a hash of everything it keeps,
so a changed page replaces the cached one on the next visit.

tonebin.html is the same page in one file that opens from a disk: the
styles and the script inline, the worker's code (the core, with its
WebAssembly inside, then worker.js) and the demo image as strings the
script reads, and no manifest or service worker, which a page opened as a
file cannot use.
"""
import argparse
import base64
import hashlib
import html
import json
import struct
import sys
import zlib
from pathlib import Path

PAGE = 'index.html'
COPIED = ['tonebin.css', 'app.js', 'worker.js', 'manifest.webmanifest']
DEMO = 'colorbars.bin'
CORE = ['tonebin.js', 'tonebin.wasm']
SINGLE_LIMIT = 2 * 1024 * 1024

# The icon: two periods of a square wave, white on the page's accent colour,
# in units of a 100-wide square.
ACCENT = (0xB4, 0x46, 0x1B)
WAVE = [(16, 62), (30, 62), (30, 38), (44, 38), (44, 62), (58, 62), (58, 38), (72, 38),
        (72, 62), (84, 62)]
STROKE = 6


def icon_svg():
    points = ' '.join(f'{x},{y}' for x, y in WAVE)
    colour = '#%02x%02x%02x' % ACCENT
    return ('<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100">'
            f'<rect width="100" height="100" rx="18" fill="{colour}"/>'
            f'<polyline points="{points}" fill="none" stroke="#fff" stroke-width="{STROKE}" '
            'stroke-linecap="square"/></svg>\n')


def wave_rectangles():
    """The stroke as axis-aligned rectangles (x0, y0, x1, y1), square ends."""
    h = STROKE / 2
    rects = []
    for (xa, ya), (xb, yb) in zip(WAVE, WAVE[1:]):
        rects.append((min(xa, xb) - h, min(ya, yb) - h, max(xa, xb) + h, max(ya, yb) + h))
    return rects


def row_coverage(size, y, rects):
    """How much of each pixel of a row of subsamples at y the stroke covers."""
    spans = sorted((x0, x1) for x0, y0, x1, y1 in rects if y0 <= y < y1)
    merged = []
    for x0, x1 in spans:
        if merged and x0 <= merged[-1][1]:
            merged[-1][1] = max(merged[-1][1], x1)
        else:
            merged.append([x0, x1])
    cover = [0.0] * size
    scale = size / 100
    for x0, x1 in merged:
        a, b = x0 * scale, x1 * scale
        for px in range(max(0, int(a)), min(size, int(b) + 1)):
            cover[px] += max(0.0, min(b, px + 1) - max(a, px))
    return cover


def icon_png(size):
    """A full-bleed square icon (the launcher rounds it), antialiased."""
    rects = wave_rectangles()
    sub = 4
    rows = []
    for py in range(size):
        cover = [0.0] * size
        for s in range(sub):
            y = (py + (s + 0.5) / sub) * 100 / size
            for px, c in enumerate(row_coverage(size, y, rects)):
                cover[px] += c / sub
        row = bytearray([0])
        for c in cover:
            c = min(1.0, c)
            row += bytes(round(a + (255 - a) * c) for a in ACCENT)
        rows.append(bytes(row))
    raw = b''.join(rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body))
    header = struct.pack('>IIBBBBB', size, size, 8, 2, 0, 0, 0)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) +
            chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


def write(path, data):
    path.write_bytes(data.encode() if isinstance(data, str) else data)


def replace_once(page, old, new):
    if page.count(old) != 1:
        sys.exit(f'assemble.py: index.html must hold {old!r} once')
    return page.replace(old, new)


def stamped_page(sources, version, notices):
    """index.html with the version and the licence texts in its footer: the
    page is passed on alone, so it carries the notices itself."""
    page = (sources / PAGE).read_text()
    page = replace_once(page, '<span id="version">dev</span>', f'<span id="version">{html.escape(version)}</span>')
    text = '\n\n'.join(path.read_text().strip('\n') for path in notices)
    return replace_once(page, '<pre id="licence-text"></pre>', f'<pre id="licence-text">{html.escape(text)}\n</pre>')


def served_folder(sources, page, demo, served):
    served.mkdir(parents=True, exist_ok=True)
    write(served / PAGE, page)
    for name in COPIED:
        write(served / name, (sources / name).read_bytes())
    write(served / DEMO, demo.read_bytes())
    write(served / 'icon.svg', icon_svg())
    for size in (192, 512):
        write(served / f'icon-{size}.png', icon_png(size))
    kept = ['./', PAGE] + COPIED + [DEMO, 'icon.svg', 'icon-192.png', 'icon-512.png'] + CORE
    digest = hashlib.sha256()
    for name in kept[1:]:
        digest.update(name.encode() + b'\0' + (served / name).read_bytes())
    worker = (sources / 'sw.js').read_text()
    for marker, value in (("/*@VERSION@*/'dev'", json.dumps(digest.hexdigest()[:16])),
                          ('/*@FILES@*/[]', json.dumps(kept))):
        if marker not in worker:
            sys.exit(f'assemble.py: {marker} is missing from sw.js')
        worker = worker.replace(marker, value)
    write(served / 'sw.js', worker)


def script_string(text):
    """text as a JavaScript string literal that cannot end an inline script."""
    return json.dumps(text).replace('<', '\\u003c')


def single_file(sources, page, demo, core, out):
    start, end = '<!-- served only -->', '<!-- end served only -->'
    while start in page:
        a = page.index(start)
        b = page.index(end, a) + len(end)
        page = page[:a] + page[b:].lstrip('\n')
    css = (sources / 'tonebin.css').read_text()
    app = (sources / 'app.js').read_text()
    for name, text, closing in (('tonebin.css', css, '</style'), ('app.js', app, '</script')):
        if closing in text.lower():
            sys.exit(f'assemble.py: {name} may not contain {closing}')
    icon = 'data:image/svg+xml;base64,' + base64.b64encode(icon_svg().encode()).decode()
    page = replace_once(page, '<link rel="icon" href="icon.svg">', f'<link rel="icon" href="{icon}">')
    page = replace_once(page, '<link rel="stylesheet" href="tonebin.css">', f'<style>\n{css}</style>')
    worker = core.read_text() + '\n' + (sources / 'worker.js').read_text()
    inline = ('<script>\n// The worker\'s code and the demo image, for a page that loads no other file.\n'
              f'globalThis.tonebinInline = {{\n  worker: {script_string(worker)},\n'
              f'  demo: {script_string(base64.b64encode(demo.read_bytes()).decode())},\n}};\n'
              '</script>\n')
    page = replace_once(page, '<script type="module" src="app.js"></script>',
                        f'{inline}<script type="module">\n{app}</script>')
    data = page.encode()
    if len(data) >= SINGLE_LIMIT:
        sys.exit(f'assemble.py: tonebin.html is {len(data)} bytes, over {SINGLE_LIMIT}')
    write(out, data)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--sources', type=Path, required=True)
    parser.add_argument('--demo', type=Path, required=True)
    parser.add_argument('--served', type=Path, required=True)
    parser.add_argument('--single-core', type=Path, required=True)
    parser.add_argument('--single', type=Path, required=True)
    parser.add_argument('--version', required=True)
    parser.add_argument('--notice', type=Path, action='append', required=True,
                        help='a licence or notice file the footer shows (repeatable)')
    args = parser.parse_args()
    page = stamped_page(args.sources, args.version, args.notice)
    served_folder(args.sources, page, args.demo, args.served)
    single_file(args.sources, page, args.demo, args.single_core, args.single)


if __name__ == '__main__':
    main()
