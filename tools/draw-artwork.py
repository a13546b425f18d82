#!/usr/bin/env python3
"""Draws Brightquillwerk's artwork and writes it under app/resources/.

Everything here is our own drawing:
  * open.bmp and save.bmp are hand-placed pixel art (the maps below), written
    as 24-bit Windows bitmaps with magenta as the transparent colour;
  * the application icon is a pencil described as geometry, so one drawing can
    be rendered at any size: antialiased RGBA PNGs for the desktop icon theme
    and a 32 x 32, 8-bit paletted mainicon.ico for the window.

Only the Python standard library is used; the BMP, PNG and ICO encoders are
written out below with struct and zlib. The output is deterministic: no
timestamps, no dict-order or hash dependence, and only +-*/ and sqrt in the
geometry (all correctly rounded), so every run produces the same bytes.

Run from anywhere:  python3 tools/draw-artwork.py
"""

import math
import os
import struct
import zlib

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT_DIR = os.path.join(REPO, "app", "resources")

MAGENTA = (255, 0, 255)

# ---------------------------------------------------------------------------
# Encoders
# ---------------------------------------------------------------------------


def encode_bmp24(rows):
    """24-bit BI_RGB bitmap; rows are top-down lists of (r, g, b)."""
    height = len(rows)
    width = len(rows[0])
    stride = (width * 3 + 3) & ~3
    pad = b"\0" * (stride - width * 3)
    pixels = bytearray()
    for row in reversed(rows):  # BMP stores the bottom row first
        for r, g, b in row:
            pixels += bytes((b, g, r))
        pixels += pad
    offset = 14 + 40
    file_header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    info_header = struct.pack(
        "<IiiHHIIiiII",
        40, width, height, 1, 24, 0, len(pixels),
        2835, 2835,  # 72 dpi
        0, 0,
    )
    return file_header + info_header + bytes(pixels)


def _png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def encode_png_rgba(rows):
    """8-bit RGBA PNG, no ancillary chunks; rows are top-down (r, g, b, a)."""
    height = len(rows)
    width = len(rows[0])
    raw = bytearray()
    for row in rows:
        raw.append(0)  # filter type None keeps the encoder trivially reproducible
        for px in row:
            raw += bytes(px)
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n"
            + _png_chunk(b"IHDR", ihdr)
            + _png_chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + _png_chunk(b"IEND", b""))


def encode_ico_8bit(indices, palette, transparent):
    """Single-image ICO holding a classic 8-bit DIB plus its 1-bit AND mask.

    indices: top-down rows of palette indices; palette: up to 256 (r, g, b);
    transparent: top-down rows of booleans, True where the mask bit is set.
    """
    height = len(indices)
    width = len(indices[0])
    assert width == height and width < 256 and len(palette) <= 256

    colour_table = bytearray()
    for i in range(256):
        r, g, b = palette[i] if i < len(palette) else (0, 0, 0)
        colour_table += bytes((b, g, r, 0))

    xor_stride = (width + 3) & ~3
    xor = bytearray()
    for row in reversed(indices):
        xor += bytes(row) + b"\0" * (xor_stride - width)

    and_stride = ((width + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(transparent):
        line = bytearray(and_stride)
        for x, clear in enumerate(row):
            if clear:
                line[x >> 3] |= 0x80 >> (x & 7)
        mask += line

    info_header = struct.pack(
        "<IiiHHIIiiII",
        40, width, height * 2, 1, 8, 0, len(xor) + len(mask),
        0, 0, 256, 0,
    )
    image = info_header + bytes(colour_table) + bytes(xor) + bytes(mask)
    icon_dir = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", width, height, 0, 0, 1, 8, len(image), 6 + 16)
    return icon_dir + entry + image


# ---------------------------------------------------------------------------
# Toolbar glyphs: pixel maps, one character per pixel, '.' = magenta
# ---------------------------------------------------------------------------

OPEN_FOLDER = {
    "palette": {
        ".": MAGENTA,
        "K": (84, 52, 4),       # outline
        "D": (222, 160, 26),    # back panel, the darker yellow
        "Y": (255, 210, 60),    # open front flap, the lighter yellow
        "H": (255, 240, 160),   # light catching the flap's and tab's top edge
        "G": (128, 128, 136),   # edge of the sheet inside
        "P": (255, 255, 255),   # sheet of paper inside the folder
    },
    "rows": [
        "........................",
        "........................",
        "........................",
        "..KKKKK.................",
        ".KHHHHHK................",
        ".KDDDDDDKKKKKKKKK.......",
        ".KDDDDDDDDDDDDDDDK......",
        ".KDDDDDGGGGGGGGGDK......",
        ".KDDDDDGPPPPPPPGDK......",
        ".KDDDDDGPPPPPPPGDK......",
        ".KDDDDKKKKKKKKKKKKKKKKK.",
        ".KDDDDKHHHHHHHHHHHHHHHK.",
        ".KDDDKYYYYYYYYYYYYYYYK..",
        ".KDDDKYYYYYYYYYYYYYYYK..",
        ".KDDKYYYYYYYYYYYYYYYK...",
        ".KDDKYYYYYYYYYYYYYYYK...",
        ".KDKYYYYYYYYYYYYYYYK....",
        ".KDKYYYYYYYYYYYYYYYK....",
        ".KKYYYYYYYYYYYYYYYK.....",
        ".KKYYYYYYYYYYYYYYYK.....",
        ".KYYYYYYYYYYYYYYYK......",
        ".KKKKKKKKKKKKKKKKK......",
        "........................",
        "........................",
    ],
}

FLOPPY_DISK = {
    "palette": {
        ".": MAGENTA,
        "K": (0, 70, 28),       # outline
        "G": (34, 160, 70),     # disk body
        "g": (110, 206, 128),   # lit left edge of the body
        "k": (72, 76, 84),      # shutter rim
        "S": (196, 200, 208),   # metal shutter
        "d": (28, 32, 40),      # window in the shutter
        "W": (255, 255, 255),   # label
        "l": (176, 184, 196),   # ruled lines on the label
    },
    "rows": [
        "................",
        ".KKKKKKKKKKKK...",
        ".KgGkSSddSkGGK..",
        ".KgGkSSddSkGGGK.",
        ".KgGkSSddSkGGGK.",
        ".KgGkSSSSSkGGGK.",
        ".KgGkkkkkkkGGGK.",
        ".KgGGGGGGGGGGGK.",
        ".KgWWWWWWWWWWGK.",
        ".KgWWWWWWWWWWGK.",
        ".KgWllllllllWGK.",
        ".KgWWWWWWWWWWGK.",
        ".KgWllllllllWGK.",
        ".KgWWWWWWWWWWGK.",
        ".KKKKKKKKKKKKKK.",
        "................",
    ],
}


def render_pixel_map(art, size):
    rows = art["rows"]
    assert len(rows) == size and all(len(r) == size for r in rows), "map is not %dx%d" % (size, size)
    # The glyph's bottom-left pixel tells the toolbar which colour is transparent.
    assert rows[-1][0] == "."
    return [[art["palette"][c] for c in row] for row in rows]


# ---------------------------------------------------------------------------
# Application icon: a pencil lying diagonally on the page
# ---------------------------------------------------------------------------
#
# The drawing lives in the unit square (x right, y down). The pencil runs from
# its graphite point at bottom-left to the eraser at top-right. Points are
# measured in pencil coordinates: t along the axis from the point, s across
# it (positive s is the lower-right side, which faces away from the light).

TIP = (0.085, 0.915)
END = (0.845, 0.155)
AXIS_LEN = math.sqrt((END[0] - TIP[0]) * (END[0] - TIP[0]) + (END[1] - TIP[1]) * (END[1] - TIP[1]))
AXIS = ((END[0] - TIP[0]) / AXIS_LEN, (END[1] - TIP[1]) / AXIS_LEN)
ACROSS = (-AXIS[1], AXIS[0])          # points to the lower right

HALF_WIDTH = 0.115                    # painted body
FERRULE_HALF_WIDTH = 0.125
CONE_LEN = 0.25 * AXIS_LEN * 0.9      # sharpened wood and graphite
GRAPHITE_LEN = CONE_LEN * 0.42
FERRULE_START = AXIS_LEN * 0.70
ERASER_START = AXIS_LEN * 0.83
ERASER_ROUND = 0.05                   # corner radius of the eraser's end

COLOURS = {
    "graphite": (54, 54, 62),
    "graphite_lit": (112, 112, 124),
    "wood": (240, 200, 146),
    "wood_shade": (210, 164, 108),
    "paint_lit": (255, 190, 92),
    "paint": (246, 138, 30),
    "paint_shade": (206, 96, 16),
    "metal_lit": (236, 238, 242),
    "metal": (184, 188, 198),
    "metal_shade": (124, 128, 140),
    "metal_groove": (96, 100, 112),
    "eraser_lit": (252, 176, 188),
    "eraser": (238, 124, 146),
    "eraser_shade": (204, 90, 116),
    "outline": (58, 38, 30),
}
SHADOW_RGB = (40, 40, 48)
SHADOW_ALPHA = 0.40
# The window icon has only a 1-bit mask, so its shadow needs a denser core to
# survive the cut at half coverage.
ICO_SHADOW_ALPHA = 0.62


def to_pencil(x, y):
    dx = x - TIP[0]
    dy = y - TIP[1]
    return dx * AXIS[0] + dy * AXIS[1], dx * ACROSS[0] + dy * ACROSS[1]


def _box_sdf(t, s, t0, t1, half):
    """Signed distance to the band t0..t1, |s| <= half (negative inside)."""
    qt = abs(t - (t0 + t1) / 2) - (t1 - t0) / 2
    qs = abs(s) - half
    et, es = max(qt, 0.0), max(qs, 0.0)
    outside = math.sqrt(et * et + es * es)
    return outside + min(max(qt, qs), 0.0)


def _rounded_box_sdf(t, s, t0, t1, half, radius):
    """Band t0..t1, |s| <= half, with its corners rounded by radius."""
    qt = abs(t - (t0 + t1) / 2) - ((t1 - t0) / 2 - radius)
    qs = abs(s) - (half - radius)
    et, es = max(qt, 0.0), max(qs, 0.0)
    outside = math.sqrt(et * et + es * es)
    return outside + min(max(qt, qs), 0.0) - radius


def _shaft_sdf(t, s):
    """Sharpened cone plus painted body, one convex outline from the point
    (t = 0) to the eraser end of the ferrule."""
    # The cone's flank is the line through (0, 0) and (CONE_LEN, HALF_WIDTH).
    n_len = math.sqrt(CONE_LEN * CONE_LEN + HALF_WIDTH * HALF_WIDTH)
    flank = (abs(s) * CONE_LEN - t * HALF_WIDTH) / n_len
    return max(flank, abs(s) - HALF_WIDTH, -t, t - ERASER_START)


def pencil_sdf(t, s):
    """Signed distance to the pencil's silhouette (negative inside).

    Each piece runs on underneath the wider ferrule rather than stopping at
    a shared edge, so the union has no zero-distance seams inside it; those
    would show up as lines in the outline and the soft shadow.
    """
    return min(
        _shaft_sdf(t, s),
        _box_sdf(t, s, FERRULE_START, ERASER_START, FERRULE_HALF_WIDTH),
        _rounded_box_sdf(t, s, FERRULE_START, AXIS_LEN, HALF_WIDTH, ERASER_ROUND),
    )


def _three_faces(s, half, lit, mid, shade):
    """A hexagonal pencil shows three faces: lit, facing us, and in shade."""
    f = s / half
    if f < -0.38:
        return lit
    if f > 0.38:
        return shade
    return mid


def pencil_colour(t, s, line_w):
    c = COLOURS
    # Dark rims where the metal band meets the paint and the eraser.
    if abs(t - FERRULE_START) < line_w / 2 or abs(t - ERASER_START) < line_w / 2:
        return c["outline"]
    if t < CONE_LEN:
        # The paint ends in a scalloped edge where the sharpener cut each face.
        f = s / HALF_WIDTH
        if f < -0.38:
            centre, half_face = -0.69, 0.31
        elif f > 0.38:
            centre, half_face = 0.69, 0.31
        else:
            centre, half_face = 0.0, 0.38
        u = (f - centre) / half_face
        scallop = CONE_LEN - 0.10 * CONE_LEN * (1.0 - u * u)
        if t < GRAPHITE_LEN:
            return c["graphite_lit"] if s < -0.012 else c["graphite"]
        if t < scallop:
            return c["wood"] if s < 0.02 else c["wood_shade"]
        return _three_faces(s, HALF_WIDTH, c["paint_lit"], c["paint"], c["paint_shade"])
    if t < FERRULE_START:
        return _three_faces(s, HALF_WIDTH, c["paint_lit"], c["paint"], c["paint_shade"])
    if t < ERASER_START:
        # Two crimped grooves split the metal band into three rings.
        span = ERASER_START - FERRULE_START
        u = (t - FERRULE_START) / span
        if 0.30 < u < 0.40 or 0.62 < u < 0.72:
            return c["metal_groove"]
        return _three_faces(s, FERRULE_HALF_WIDTH, c["metal_lit"], c["metal"], c["metal_shade"])
    return _three_faces(s, HALF_WIDTH, c["eraser_lit"], c["eraser"], c["eraser_shade"])


def shadow_alpha(x, y, softness, strength):
    """Shadow cast onto the page; it meets the pencil at the point, which
    rests on the paper, and falls further away towards the raised eraser."""
    t, s = to_pencil(x, y)
    lift = max(0.0, min(t / AXIS_LEN, 1.0))
    drop = 0.015 + 0.075 * lift
    # The ferrule's slight extra width is left out: blurred, its corners
    # only leave faint streaks in the shadow.
    ts, ss = t - drop * 0.35, s - drop
    d = min(_shaft_sdf(ts, ss),
            _rounded_box_sdf(ts, ss, FERRULE_START, AXIS_LEN, HALF_WIDTH, ERASER_ROUND))
    # Smooth falloff across +-softness around the shadow's edge.
    k = max(0.0, min(1.0, 0.5 - d / (2 * softness)))
    k = k * k * (3 - 2 * k)
    return strength * k


def sample_pencil(x, y, outline_w, softness, shadow_strength):
    """Colour of one sample point: (r, g, b, a) with r, g, b in 0..255 and
    a in 0..1, already composited over the shadow."""
    t, s = to_pencil(x, y)
    d = pencil_sdf(t, s)
    sa = shadow_alpha(x, y, softness, shadow_strength)
    if d > 0:
        return (SHADOW_RGB[0], SHADOW_RGB[1], SHADOW_RGB[2], sa)
    rgb = COLOURS["outline"] if d > -outline_w else pencil_colour(t, s, outline_w * 0.8)
    return (rgb[0], rgb[1], rgb[2], 1.0)


def render_pencil(size, shadow_strength=SHADOW_ALPHA, supersample=4):
    """Antialiased RGBA rendering: top-down rows of (r, g, b, a) bytes."""
    # Line weight and shadow blur follow the pixel grid so small sizes stay
    # crisp (a one-pixel outline) and large ones do not look hairline-thin.
    px = 1.0 / size
    outline_w = max(px * (0.75 if size < 24 else 1.0), 0.014)
    softness = max(px * 1.5, 0.03)
    n = supersample
    rows = []
    for py in range(size):
        row = []
        for pxi in range(size):
            acc_r = acc_g = acc_b = acc_a = 0.0
            for j in range(n):
                y = (py + (j + 0.5) / n) * px
                for i in range(n):
                    x = (pxi + (i + 0.5) / n) * px
                    r, g, b, a = sample_pencil(x, y, outline_w, softness, shadow_strength)
                    acc_r += r * a
                    acc_g += g * a
                    acc_b += b * a
                    acc_a += a
            count = n * n
            a = acc_a / count
            if a <= 0.0:
                row.append((0, 0, 0, 0))
                continue
            # Store straight (not premultiplied) colour, as PNG expects.
            row.append((
                min(255, int(acc_r / acc_a + 0.5)),
                min(255, int(acc_g / acc_a + 0.5)),
                min(255, int(acc_b / acc_a + 0.5)),
                min(255, int(a * 255 + 0.5)),
            ))
        rows.append(row)
    return rows


def palettise(rgba_rows):
    """Turns an RGBA rendering into palette indices and a transparency mask.

    A pixel is opaque when its alpha is at least 128; its colour is then the
    rendering composited over white, so the shadow's soft edge becomes light
    grey instead of the shadow's dark base colour. Index 0 is black and is
    what the transparent pixels point at. If there are more than 255 other
    colours the channels are coarsened step by step until they fit.
    """
    def flatten(px):
        r, g, b, a = px
        return tuple(int((c * a + 255 * (255 - a)) / 255 + 0.5) for c in (r, g, b))

    opaque = [[px[3] >= 128 for px in row] for row in rgba_rows]
    flat = [[flatten(px) for px in row] for row in rgba_rows]

    for shift in range(0, 8):
        def reduce(c):
            if shift == 0:
                return c
            step = 1 << shift
            return tuple(min(255, (v // step) * step + step // 2) for v in c)
        colours = sorted({reduce(flat[y][x])
                          for y in range(len(flat)) for x in range(len(flat[0]))
                          if opaque[y][x]} - {(0, 0, 0)})
        if len(colours) <= 255:
            break
    palette = [(0, 0, 0)] + colours
    lookup = {c: i for i, c in enumerate(palette)}
    indices = [[lookup[reduce(flat[y][x])] if opaque[y][x] else 0
                for x in range(len(flat[0]))] for y in range(len(flat))]
    transparent = [[not o for o in row] for row in opaque]
    return indices, palette, transparent


# ---------------------------------------------------------------------------


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    print("wrote", os.path.relpath(path, REPO), "(%d bytes)" % len(data))


def main():
    write(os.path.join(OUT_DIR, "open.bmp"), encode_bmp24(render_pixel_map(OPEN_FOLDER, 24)))
    write(os.path.join(OUT_DIR, "save.bmp"), encode_bmp24(render_pixel_map(FLOPPY_DISK, 16)))

    for size in (16, 32, 48, 64, 128, 256):
        write(os.path.join(OUT_DIR, "hicolor", str(size), "brightquillwerk.png"),
              encode_png_rgba(render_pencil(size)))

    # Same 32 px drawing as the theme icon, with the denser shadow.
    indices, palette, transparent = palettise(render_pencil(32, ICO_SHADOW_ALPHA))
    write(os.path.join(OUT_DIR, "mainicon.ico"), encode_ico_8bit(indices, palette, transparent))


if __name__ == "__main__":
    main()
