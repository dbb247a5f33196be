#!/usr/bin/python3
"""Draws the artwork of Ворелан.

Everything is painted procedurally with Pillow, so the pictures can be
regenerated at any time and come out identical on every run:

  background.jpg      740 x 487 river landscape behind the main window
  background@2x.jpg   the same scene for 2x screens (1480 x 974)
  vorelan.ico         Windows icon, 32 x 32 and 16 x 16, 8-bit palette BMP frames
  vorelan@2x.ico      the same at twice the size (64 x 64 and 32 x 32), for dense screens
  icon-16/32/64/128.png  the butterfly icon with alpha
  icon-192/512.png    the same for the web app's manifest
  icon-maskable-192/512.png  the web app's icon on a full-bleed square, the butterfly
                      inside the circle a launcher's mask always keeps

Usage: make_artwork.py [output-dir]     (default: ../app/resources)

The build decodes the section of the photographs the window shows and the
icons' images with Qt's own readers into the raw pixels the Qt program
carries (photograph_section.cpp and icon_frames.cpp beside this script), so
a new drawing reaches the program with the next build.
After a new photograph, the Windows program's stored decoded parts of it are made again
under Wine: cmake --build build-windows --target shown_photograph
(tools/store_shown_photograph.py).

The main window shows only the part of the photograph between columns
168..634 and rows 208..483, so the scene is laid out around that section:
it is almost all river water, with the shrubs of the far bank along its
top edge and the stony bank in its lower right corner.  Sky, hills and the
village sit above it.
"""

import math
import os
import random
import struct
import sys

from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageOps

SEED = 1479
BASE_W, BASE_H = 740, 487


def rng_for(name):
    """Separate, fixed random stream for every part of the picture, so that
    changing one part does not reshuffle all the others."""
    return random.Random("vorelan-%d-%s" % (SEED, name))


# --------------------------------------------------------------------------
# small helpers

def lerp(a, b, t):
    return a + (b - a) * t


def mix(c1, c2, t):
    return tuple(int(round(lerp(a, b, t))) for a, b in zip(c1, c2))


def smoothstep(t):
    t = max(0.0, min(1.0, t))
    return t * t * (3 - 2 * t)


def ramp(stops, v):
    """Colour at position v of a list of (position, colour) stops."""
    if v <= stops[0][0]:
        return stops[0][1]
    for (p0, c0), (p1, c1) in zip(stops, stops[1:]):
        if v <= p1:
            return mix(c0, c1, (v - p0) / float(p1 - p0))
    return stops[-1][1]


def vertical_gradient(w, h, stops):
    col = Image.new("RGB", (1, h))
    col.putdata([ramp(stops, y) for y in range(h)])
    return col.resize((w, h), Image.NEAREST)


def white_noise(rng, w, h):
    return Image.frombytes("L", (w, h), rng.randbytes(w * h))


def value_noise(rng, w, h, cell):
    """Smooth noise: a coarse random grid enlarged with bicubic filtering."""
    cell = max(1.0, cell)
    sw, sh = int(w / cell) + 4, int(h / cell) + 4
    small = white_noise(rng, sw, sh)
    big = small.resize((int(sw * cell), int(sh * cell)), Image.BICUBIC)
    ox = rng.randrange(max(1, int(cell)))
    oy = rng.randrange(max(1, int(cell)))
    return big.crop((ox, oy, ox + w, oy + h))


def fbm(rng, w, h, cell, octaves=4, gain=0.55):
    img = value_noise(rng, w, h, cell)
    total, weight = 1.0, 1.0
    for _ in range(octaves - 1):
        cell /= 2.0
        weight *= gain
        img = Image.blend(img, value_noise(rng, w, h, cell), weight / (total + weight))
        total += weight
    return ImageOps.autocontrast(img, cutoff=1)


def colourise(grey, stops):
    """Map a grey image through a colour ramp (stops at 0..255)."""
    table = [ramp(stops, v) for v in range(256)]
    bands = [grey.point([table[v][c] for v in range(256)]) for c in range(3)]
    return Image.merge("RGB", bands)


def grain(img, rng, amount, blur=0.0):
    """Adds film-like luminance grain of roughly +-amount."""
    n = white_noise(rng, *img.size)
    if blur:
        n = ImageOps.autocontrast(n.filter(ImageFilter.GaussianBlur(blur)), cutoff=0.5)
    n = n.point([int(round(128 + (v - 128) * amount / 128.0)) for v in range(256)])
    return ImageChops.add(img, Image.merge("RGB", (n, n, n)), 1.0, -128)


def shade(img, grey, dark, light):
    """Multiplies img by a factor from dark (grey 0) to light (grey 255)."""
    f = grey.point([int(255 * lerp(dark, light, v / 255.0)) for v in range(256)])
    f = Image.merge("RGB", (f, f, f))
    return ImageChops.multiply(img, f)


def ridge(rng, base, waves):
    """A hill line y(x) in base units: base(x) plus a few random sine waves."""
    parts = [(amp, 2 * math.pi / period, rng.uniform(0, 2 * math.pi))
             for amp, period in waves]

    def y(x):
        return base(x) + sum(a * math.sin(f * x + p) for a, f, p in parts)
    return y


def polygon_mask(size, points, blur=0.0):
    m = Image.new("L", size, 0)
    ImageDraw.Draw(m).polygon(points, fill=255)
    if blur:
        m = m.filter(ImageFilter.GaussianBlur(blur))
    return m


# --------------------------------------------------------------------------
# the shape of the landscape, in 740 x 487 units

def water_top(x):
    """Far edge of the river (foot of the shrubs).  The river comes from the
    right background, so the edge climbs towards the right picture edge."""
    y = 241 + 2.0 * math.sin(x / 37.0) + 1.3 * math.sin(x / 13.0 + 1.0)
    return y - 62 * smoothstep((x - 575) / 165.0)


def shrub_height(x):
    return 47 - 33 * smoothstep((x - 560) / 180.0)


def land_foot(x):
    """Where the fields meet the shrubs, roughly the village base line."""
    return 186 - 14 * smoothstep((x - 420) / 320.0)


def near_bank_edge():
    """Shore line of the grassy bank in the lower right corner."""
    return [(742, 262), (722, 270), (702, 288), (684, 298), (668, 318), (650, 327),
            (636, 345), (620, 358), (608, 377), (590, 386), (574, 404), (560, 419),
            (540, 429), (524, 445), (506, 452), (490, 466), (476, 478), (462, 489)]


def bank_polygon(s, rng):
    pts = []
    edge = near_bank_edge()
    for (x0, y0), (x1, y1) in zip(edge, edge[1:]):
        for i in range(6):
            t = i / 6.0
            pts.append(((lerp(x0, x1, t) + rng.uniform(-1.5, 1.5)) * s,
                        (lerp(y0, y1, t) + rng.uniform(-1.5, 1.5)) * s))
    pts.append((edge[-1][0] * s, edge[-1][1] * s))
    pts += [(742 * s, 489 * s)]
    return pts


# --------------------------------------------------------------------------
# layers of the background

def paint_sky(s):
    w, h = int(BASE_W * s), int(BASE_H * s)
    stops = [(0, (48, 104, 182)), (60 * s, (78, 136, 206)),
             (125 * s, (140, 185, 228)), (175 * s, (188, 214, 236)),
             (h, (196, 220, 238))]
    sky = vertical_gradient(w, h, stops)
    rng = rng_for("sky")
    haze = fbm(rng, w, h, 160 * s, 3)
    return shade(sky, haze, 0.95, 1.04)


def paint_clouds(img, s):
    rng = rng_for("clouds")
    w, h = img.size
    base = Image.new("L", (w, h), 0)
    lit = Image.new("L", (w, h), 0)
    db, dl = ImageDraw.Draw(base), ImageDraw.Draw(lit)
    clouds = [(70, 40, 110, 1.05), (245, 20, 60, 0.6), (372, 70, 170, 1.3),
              (548, 26, 90, 0.8), (690, 62, 120, 1.1), (490, 94, 70, 0.5),
              (150, 92, 90, 0.65), (738, 12, 50, 0.55), (610, 104, 60, 0.45),
              (300, 8, 40, 0.4)]
    for cx, cy, span, size in clouds:
        n = int(22 * size) + 8
        for _ in range(n):
            x = cx + rng.uniform(-span / 2, span / 2)
            dx = abs(x - cx) / (span / 2)
            r = rng.uniform(5, 14) * size * (1.2 - 0.7 * dx)
            y = cy + 4 * size - r * 0.6 - rng.uniform(0, 1) * (1 - dx ** 1.5) * 22 * size
            ry = r * rng.uniform(0.7, 0.95)
            db.ellipse([(x - r) * s, (y - ry) * s, (x + r) * s, (y + ry) * s], fill=255)
            dl.ellipse([(x - r * 1.0) * s, (y - ry * 1.02) * s,
                        (x + r * 0.6) * s, (y + ry * 0.2) * s], fill=255)
        # flat bottom of a cumulus
        db.rectangle([(cx - span * 0.38) * s, (cy + 2 * size) * s,
                      (cx + span * 0.38) * s, (cy + 7 * size) * s], fill=255)
    # long thin streaks low over the hills
    for _ in range(7):
        x = rng.uniform(0, BASE_W)
        y = rng.uniform(95, 120)
        l = rng.uniform(60, 150)
        db.ellipse([(x - l) * s, (y - 2.2) * s, (x + l) * s, (y + 2.2) * s], fill=160)
    texture = fbm(rng, w, h, 22 * s, 4)
    base = base.filter(ImageFilter.GaussianBlur(4 * s))
    base = ImageChops.multiply(base, texture.point(lambda v: min(255, int(v * 1.4 + 50))))
    base = base.point(lambda v: min(255, int(max(0, v - 40) * 1.9)))
    base = base.filter(ImageFilter.GaussianBlur(1.5 * s))
    lit = lit.filter(ImageFilter.GaussianBlur(4 * s))
    lit = ImageChops.multiply(lit, base)
    grey_col = Image.new("RGB", (w, h), (170, 182, 204))
    white_col = Image.new("RGB", (w, h), (252, 252, 250))
    cloud_col = Image.composite(white_col, grey_col, lit)
    return Image.composite(cloud_col, img, base)


AUTUMN = [(0, (96, 104, 58)), (40, (120, 116, 56)), (80, (190, 146, 62)),
          (115, (214, 124, 44)), (150, (176, 88, 42)), (185, (138, 64, 38)),
          (215, (112, 110, 58)), (255, (206, 166, 72))]


def paint_hills(img, s):
    rng = rng_for("hills")
    w, h = img.size

    def hill_layer(line, colour_img, haze_col, haze, blur):
        pts = [(x * s, line(x) * s) for x in range(-4, BASE_W + 6, 3)]
        pts += [(w + 10, h), (-10, h)]
        mask = polygon_mask((w, h), pts, blur * s)
        if haze:
            colour_img = Image.blend(colour_img, Image.new("RGB", (w, h), haze_col), haze)
        return Image.composite(colour_img, img, mask)

    # far mountains, blue with distance
    far = ridge(rng, lambda x: 88 + 0.02 * x, [(12, 260), (7, 131), (4, 59), (2, 23), (0.8, 9)])
    tex = fbm(rng, w, h, 40 * s, 4)
    far_col = colourise(tex, [(0, (118, 132, 160)), (255, (150, 150, 168))])
    img = hill_layer(far, far_col, (160, 186, 214), 0.25, 0.8)

    # middle hills, autumn colours seen through haze
    mid = ridge(rng, lambda x: 108 + 0.03 * x, [(9, 190), (5, 83), (2.5, 31), (0.8, 11)])
    tex = fbm(rng, w, h, 18 * s, 4)
    mid_col = colourise(tex, AUTUMN)
    mid_col = shade(mid_col, fbm(rng, w, h, 70 * s, 3), 0.8, 1.05)
    img = hill_layer(mid, mid_col, (160, 178, 198), 0.5, 0.7)

    # near hills: lower towards the right, where the river valley opens
    near = ridge(rng, lambda x: 126 + 22 * smoothstep((x - 430) / 300.0),
                 [(13, 310), (5, 97), (1.8, 23), (0.7, 7)])
    tex = fbm(rng, w, h, 26 * s, 5, gain=0.5)
    near_col = colourise(tex, AUTUMN)
    slope = fbm(rng, w, h, 55 * s, 3)
    near_col = shade(near_col, slope, 0.72, 1.08)
    # small trees: patches of leaves lit from the upper left
    layer = near_col.copy()
    d = ImageDraw.Draw(layer)
    leaves = [(206, 150, 60), (222, 128, 44), (184, 90, 40), (150, 68, 36),
              (120, 124, 62), (92, 104, 54), (214, 174, 72), (168, 112, 48)]
    for _ in range(5000):
        x = rng.uniform(-5, BASE_W + 5)
        top = near(x)
        y = rng.uniform(top - 2, land_foot(x) + 4)
        depth = (y - top) / 60.0
        r = rng.uniform(1.0, 2.4) * (0.8 + depth * 0.6)
        px, py = int(min(w - 1, max(0, x * s))), int(min(h - 1, max(0, y * s)))
        c = mix(near_col.getpixel((px, py)), rng.choice(leaves), rng.uniform(0.1, 0.4))
        dark = mix(c, (40, 30, 25), 0.45)
        d.ellipse([(x - r + 0.5) * s, (y - r * 0.8 + 0.7) * s,
                   (x + r + 0.6) * s, (y + r * 0.9 + 0.7) * s], fill=dark)
        d.ellipse([(x - r) * s, (y - r * 0.8) * s, (x + r * 0.8) * s, (y + r * 0.6) * s],
                  fill=mix(c, (255, 235, 190), rng.uniform(0, 0.2)))
    layer = layer.filter(ImageFilter.GaussianBlur(0.5 * s))
    near_col = Image.blend(near_col, layer, 0.85)
    img = hill_layer(near, near_col, (170, 185, 200), 0.12, 0.6)
    return img


def paint_fields(img, s):
    """Meadows and fields between the foot of the hills and the river shrubs."""
    rng = rng_for("fields")
    w, h = img.size
    tex = fbm(rng, w, h, 14 * s, 4)
    col = colourise(tex, [(0, (92, 112, 52)), (110, (128, 140, 64)),
                          (190, (168, 160, 80)), (255, (186, 150, 74))])
    layer = col.copy()
    d = ImageDraw.Draw(layer)
    colours = [(134, 150, 66), (160, 158, 78), (112, 130, 58), (184, 160, 86),
               (150, 120, 60), (120, 142, 70)]
    for _ in range(40):
        x = rng.uniform(-40, BASE_W)
        y = rng.uniform(land_foot(x) - 14, land_foot(x) + 16)
        fw = rng.uniform(30, 90)
        fh = rng.uniform(3, 7)
        sl = rng.uniform(-3, 3)
        d.polygon([(x * s, y * s), ((x + fw) * s, (y + sl) * s),
                   ((x + fw + 6) * s, (y + sl + fh) * s), ((x + 5) * s, (y + fh) * s)],
                  fill=rng.choice(colours))
    layer = layer.filter(ImageFilter.GaussianBlur(1.2 * s))
    col = Image.blend(col, layer, 0.6)
    col = shade(col, fbm(rng, w, h, 6 * s, 3), 0.85, 1.08)
    pts = [(x * s, (land_foot(x) - 6 + 1.5 * math.sin(x / 23.0)) * s)
           for x in range(-4, BASE_W + 6, 4)]
    pts += [(w + 10, h), (-10, h)]
    return Image.composite(col, img, polygon_mask((w, h), pts, 1.0 * s))


def paint_village(img, s):
    rng = rng_for("village")
    layer = img.copy()
    d = ImageDraw.Draw(layer)
    items = []
    groups = [(150, 70, 7), (255, 95, 12), (385, 80, 10), (500, 60, 8), (625, 90, 11),
              (715, 40, 4)]
    for gx, gspan, n in groups:
        for _ in range(n):
            x = gx + rng.uniform(-gspan / 2, gspan / 2)
            y = land_foot(x) + rng.uniform(-14, -1)
            items.append((y, "house", x))
        for _ in range(n + 4):
            x = gx + rng.uniform(-gspan / 2 - 10, gspan / 2 + 10)
            y = land_foot(x) + rng.uniform(-16, 2)
            items.append((y, "tree", x))
    items.append((land_foot(392) - 8, "church", 392))
    items.sort()

    def P(x, y):
        return (x * s, y * s)

    for y, kind, x in items:
        p = 0.8 + (y - 160) / 40.0 * 0.4
        if kind == "tree":
            r = rng.uniform(2.0, 3.6) * p
            c = rng.choice([(70, 92, 50), (90, 104, 52), (150, 110, 46), (110, 80, 40)])
            d.ellipse([P(x - r + 0.5, y - 2.2 * r + 0.6), P(x + r + 0.5, y + 0.6)],
                      fill=mix(c, (30, 30, 20), 0.5))
            d.ellipse([P(x - r, y - 2.2 * r), P(x + r * 0.8, y - 0.4 * r)], fill=c)
            continue
        if kind == "church":
            bw, bh, tw = 11 * p, 7 * p, 4.2 * p
            wall, side, roof = (244, 242, 236), (190, 190, 186), (86, 60, 52)
            d.rectangle([P(x, y - bh), P(x + bw, y)], fill=wall)
            d.polygon([P(x + bw, y), P(x + bw, y - bh), P(x + bw + 3 * p, y - bh - 1.5 * p),
                       P(x + bw + 3 * p, y - 1.0 * p)], fill=side)
            d.polygon([P(x, y - bh), P(x + bw, y - bh), P(x + bw + 1.5 * p, y - bh - 4 * p),
                       P(x + 1.5 * p, y - bh - 4 * p)], fill=roof)
            tx = x - tw + 0.5
            d.rectangle([P(tx, y - bh - 12 * p), P(tx + tw, y)], fill=wall)
            d.rectangle([P(tx + tw * 0.65, y - bh - 12 * p), P(tx + tw, y)], fill=side)
            d.polygon([P(tx - 0.4, y - bh - 12 * p), P(tx + tw + 0.4, y - bh - 12 * p),
                       P(tx + tw / 2, y - bh - 20 * p)], fill=(70, 72, 80))
            d.rectangle([P(tx + tw * 0.3, y - bh - 10 * p), P(tx + tw * 0.6, y - bh - 8 * p)],
                        fill=(60, 58, 60))
            continue
        hw = rng.uniform(7, 13) * p
        hh = rng.uniform(3.8, 5.6) * p
        dp = hw * rng.uniform(0.3, 0.45)
        rh = rng.uniform(2.6, 4.2) * p
        wall = mix((246, 244, 236), (226, 220, 206), rng.random())
        side = mix(wall, (120, 124, 130), 0.32)
        roof = rng.choice([(104, 58, 46), (88, 52, 44), (72, 74, 82), (120, 66, 48)])
        roof_lit = mix(roof, (200, 170, 150), 0.15)
        sk = dp * 0.35
        d.rectangle([P(x, y - hh), P(x + hw, y)], fill=wall)
        d.polygon([P(x + hw, y), P(x + hw, y - hh), P(x + hw + dp / 2, y - hh - rh - sk / 2),
                   P(x + hw + dp, y - hh - sk), P(x + hw + dp, y - sk)], fill=side)
        d.polygon([P(x - 0.5, y - hh + 0.3), P(x + hw, y - hh + 0.3),
                   P(x + hw + dp / 2, y - hh - rh - sk / 2),
                   P(x + dp / 2 - 0.3, y - hh - rh - sk / 2)], fill=roof_lit)
        d.line([P(x + hw, y - hh + 0.3), P(x + hw + dp / 2, y - hh - rh - sk / 2),
                P(x + hw + dp + 0.3, y - hh - sk)], fill=roof, width=max(1, int(0.9 * s)))
        nwin = int(hw / (3.2 * p))
        for i in range(nwin):
            wx = x + (i + 0.6) * hw / (nwin + 0.2)
            d.rectangle([P(wx, y - hh * 0.62), P(wx + 0.9 * p, y - hh * 0.3)],
                        fill=(84, 86, 96))
    layer = layer.filter(ImageFilter.GaussianBlur(0.35 * s))
    return layer


def paint_shrubs(img, s):
    rng = rng_for("shrubs")
    w, h = img.size
    layer = img.copy()
    d = ImageDraw.Draw(layer)
    greens = [(40, 70, 32), (50, 82, 36), (60, 94, 40), (34, 60, 30),
              (70, 100, 42), (56, 80, 30), (82, 106, 40), (44, 76, 44)]
    # dark base under the shrubs so no fields show through the gaps
    pts = [(x * s, (water_top(x) - shrub_height(x) * 0.55) * s)
           for x in range(-4, BASE_W + 6, 4)]
    pts += [(x * s, (water_top(x) + 1) * s) for x in range(BASE_W + 6, -5, -4)]
    d.polygon(pts, fill=(38, 58, 30))
    for row in range(3):
        x = -10.0 + rng.uniform(0, 8)
        while x < BASE_W + 20:
            sh = shrub_height(x) * (1.0 - 0.22 * row)
            rx = rng.uniform(0.35, 0.7) * sh * (0.9 + 0.2 * row)
            ry = sh * rng.uniform(0.42, 0.6)
            if row == 0 and rng.random() < 0.2:
                ry *= 1.35              # a taller tree among the bushes
            foot = water_top(x) + 1
            cy = foot - ry * (1.0 - 0.15 * row) - (2 - row) * sh * 0.18
            base = rng.choice(greens)
            if rng.random() < 0.12:
                base = rng.choice([(104, 110, 42), (118, 112, 48), (86, 96, 36)])
            d.ellipse([(x - rx) * s, (cy - ry) * s, (x + rx) * s, (foot + 1) * s],
                      fill=mix(base, (18, 28, 16), 0.55))
            n = int(rx * ry * 1.15 * s)
            for _ in range(n):
                a = rng.uniform(0, 2 * math.pi)
                rr = math.sqrt(rng.random())
                px = x + math.cos(a) * rr * rx
                py = cy + math.sin(a) * rr * ry
                if py > foot:
                    continue
                up = (cy - py) / ry            # +1 at the top, -1 at the bottom
                left = (x - px) / rx
                lightness = 0.5 + 0.35 * up + 0.15 * left + rng.uniform(-0.25, 0.25)
                if lightness > 0.5:
                    c = mix(base, (170, 186, 96), (lightness - 0.5) * 0.8)
                else:
                    c = mix(base, (8, 18, 10), (0.5 - lightness) * 1.4)
                lr = rng.uniform(0.7, 1.6) * (0.8 + 0.2 * row) * s
                d.ellipse([px * s - lr, py * s - lr * 0.8, px * s + lr, py * s + lr * 0.8], fill=c)
            x += rx * rng.uniform(0.9, 1.4)
    layer = layer.filter(ImageFilter.GaussianBlur(0.45 * s))
    top = [(x * s, (water_top(x) - shrub_height(x) - 6) * s) for x in range(-4, BASE_W + 6, 4)]
    top += [(x * s, (water_top(x) + 1.2) * s) for x in range(BASE_W + 6, -5, -4)]
    # only keep the parts actually painted: the shrubs are opaque blobs on the copy
    diff = ImageChops.difference(layer, img).convert("L").point(lambda v: 255 if v > 6 else 0)
    mask = ImageChops.multiply(diff, polygon_mask((w, h), top))
    mask = mask.filter(ImageFilter.GaussianBlur(0.6 * s))
    return Image.composite(layer, img, mask)


def paint_water(scene, s):
    rng = rng_for("water")
    w, h = scene.size
    stops = [(170 * s, (84, 128, 168)), (235 * s, (52, 96, 142)),
             (330 * s, (38, 84, 134)), (h, (24, 62, 112))]
    water = vertical_gradient(w, h, stops)
    # a darker current in the middle of the river, flowing to the lower left
    cur = Image.new("L", (w, h), 0)
    ImageDraw.Draw(cur).polygon([(740 * s, 200 * s), (760 * s, 250 * s), (200 * s, 520 * s),
                                 (-60 * s, 520 * s), (-60 * s, 420 * s)], fill=90)
    cur = cur.filter(ImageFilter.GaussianBlur(50 * s))
    water = Image.composite(Image.new("RGB", (w, h), (18, 52, 98)), water, cur)
    water = shade(water, fbm(rng, w, h, 60 * s, 3), 0.9, 1.06)

    # mirror image of the far bank, smeared by the waves
    refl = Image.new("RGB", (w, h), (0, 0, 0))
    step = int(3 * s)
    for x0 in range(0, w, step):
        e = int(round(water_top((x0 + step / 2.0) / s) * s))
        length = min(e, h - e)
        strip = scene.crop((x0, e - length, x0 + step, e)).transpose(Image.FLIP_TOP_BOTTOM)
        refl.paste(strip, (x0, e))
    refl = refl.resize((w, max(1, h // int(5 * s))), Image.BOX).resize((w, h), Image.BILINEAR)
    wob = Image.new("RGB", (w, h))
    for y in range(h):
        dx = int(round(1.6 * s * math.sin(y / (1.1 * s)) + 1.2 * s * math.sin(y / (4.3 * s) + 1)))
        row = refl.crop((0, y, w, y + 1))
        wob.paste(row, (dx, y))
        if dx > 0:
            wob.paste(refl.crop((0, y, dx, y + 1)), (0, y))
    refl = wob.filter(ImageFilter.GaussianBlur(0.8 * s))
    amount = Image.new("L", (1, h))
    vals = []
    for y in range(h):
        k = y / float(s) - 230
        vals.append(int(255 * (0.62 - 0.42 * smoothstep(k / 160.0))))
    amount.putdata(vals)
    amount = amount.resize((w, h), Image.NEAREST)
    water = Image.composite(ImageChops.multiply(refl, Image.new("RGB", (w, h), (118, 146, 184))),
                            water, amount)
    # wind on the water: long, flat brighter and darker bands
    streaks = fbm(rng, max(2, w // 14), h, 5 * s, 4).resize((w, h), Image.BICUBIC)
    water = shade(water, streaks, 0.86, 1.12)

    # waves: thin horizontal glints and troughs, larger towards the viewer
    over = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    d = ImageDraw.Draw(over)
    for _ in range(int(5200 * s)):
        x = rng.uniform(-20, BASE_W + 20)
        e = water_top(min(max(x, 0), BASE_W))
        y = rng.uniform(e + 2, BASE_H + 3)
        p = 0.3 + 1.5 * (y - e) / (BASE_H - e)
        length = rng.uniform(5, 26) * p
        thick = rng.uniform(0.35, 0.9) * p
        tilt = 0.08 * length
        if rng.random() < 0.5:
            c = (150 + rng.randrange(40), 186 + rng.randrange(30), 222 + rng.randrange(25),
                 rng.randrange(40, 120))
        else:
            c = (10, 34, 66, rng.randrange(50, 130))
        d.ellipse([(x - length / 2) * s, (y - thick / 2 + tilt / 2) * s,
                   (x + length / 2) * s, (y + thick / 2 - tilt / 2) * s], fill=c)
    over = over.filter(ImageFilter.GaussianBlur(0.45 * s))
    water = water.convert("RGBA")
    water.alpha_composite(over)
    water = water.convert("RGB")

    # a bright line where the water meets the shrubs and a dark wet rim
    d = ImageDraw.Draw(water)
    pts = [(x * s, (water_top(x) + 1.2) * s) for x in range(-4, BASE_W + 6, 3)]
    shadow = Image.new("L", (w, h), 0)
    ImageDraw.Draw(shadow).line(pts, fill=120, width=int(3 * s))
    shadow = shadow.filter(ImageFilter.GaussianBlur(1.5 * s))
    water = Image.composite(Image.new("RGB", (w, h), (14, 30, 30)), water, shadow)
    pts = [(x * s, (water_top(x) + 3.0) * s) for x in range(-4, BASE_W + 6, 3)]
    hl = Image.new("L", (w, h), 0)
    ImageDraw.Draw(hl).line(pts, fill=60, width=max(1, int(0.8 * s)))
    hl = ImageChops.multiply(hl, fbm(rng, w, h, 6 * s, 2))
    water = Image.composite(Image.new("RGB", (w, h), (170, 200, 225)), water, hl)

    pts = [(x * s, (water_top(x) + 0.5) * s) for x in range(-4, BASE_W + 6, 3)]
    pts += [(w + 10, h + 10), (-10, h + 10)]
    return Image.composite(water, scene, polygon_mask((w, h), pts, 0.5 * s))


def paint_bank(img, s):
    """The grassy, stony bank in the lower right corner."""
    rng = rng_for("bank")
    w, h = img.size
    poly = bank_polygon(s, rng)
    edge = near_bank_edge()

    # a little foam along the shore line
    foam = Image.new("L", (w, h), 0)
    ImageDraw.Draw(foam).line([(x * s + 3 * s, y * s + 3 * s) for x, y in edge],
                              fill=150, width=int(3 * s))
    foam = ImageChops.multiply(foam.filter(ImageFilter.GaussianBlur(1.5 * s)),
                               fbm(rng, w, h, 4 * s, 3))
    img = Image.composite(Image.new("RGB", (w, h), (190, 210, 222)), img, foam)

    def shore_distance(x, y):
        best = 1e9
        for (x0, y0), (x1, y1) in zip(edge, edge[1:]):
            vx, vy = x1 - x0, y1 - y0
            t = max(0.0, min(1.0, ((x - x0) * vx + (y - y0) * vy) / (vx * vx + vy * vy)))
            best = min(best, math.hypot(x - (x0 + t * vx), y - (y0 + t * vy)))
        return best

    def inside(x, y):
        # the bank lies below and to the right of the shore line
        for (x0, y0), (x1, y1) in zip(edge, edge[1:]):
            if y1 != y0 and min(y0, y1) <= y <= max(y0, y1):
                t = (y - y0) / float(y1 - y0)
                return x > x0 + t * (x1 - x0)
        return y > edge[0][1] and x > 440

    # ground: gravel and mud by the water, turning into turf further up
    gravel = colourise(fbm(rng, w, h, 3 * s, 3), [(0, (70, 66, 56)), (120, (112, 106, 92)),
                                                   (200, (140, 132, 116)), (255, (168, 160, 144))])
    turf = colourise(fbm(rng, w, h, 10 * s, 4), [(0, (54, 70, 34)), (90, (80, 98, 42)),
                                                  (170, (110, 120, 54)), (230, (138, 132, 70)),
                                                  (255, (150, 138, 90))])
    band = Image.new("L", (w, h), 0)
    ImageDraw.Draw(band).line([(x * s + 9 * s, y * s + 9 * s) for x, y in edge],
                              fill=255, width=int(24 * s))
    band = ImageChops.multiply(band.filter(ImageFilter.GaussianBlur(6 * s)),
                               fbm(rng, w, h, 12 * s, 3).point(lambda v: min(255, v * 2)))
    ground = Image.composite(gravel, turf, band)

    layer = img.copy()
    layer.paste(ground, mask=polygon_mask((w, h), poly))
    mask = polygon_mask((w, h), poly)
    d = ImageDraw.Draw(layer, "RGBA")
    dm = ImageDraw.Draw(mask)

    patches = fbm(rng, w, h, 30 * s, 3)
    items = []
    # stones along the water and scattered in the grass
    for _ in range(260):
        i = rng.randrange(len(edge) - 1)
        t = rng.random()
        x = lerp(edge[i][0], edge[i + 1][0], t) + rng.uniform(-3, 16)
        y = lerp(edge[i][1], edge[i + 1][1], t) + rng.uniform(-2, 16)
        items.append((y, "stone", x, rng.uniform(1.8, 6.0) * rng.choice((1, 1, 1, 1.5))))
    for _ in range(90):
        x, y = rng.uniform(450, 745), rng.uniform(270, 492)
        if inside(x, y):
            items.append((y, "stone", x, rng.uniform(1.5, 4.5)))
    for x, y, r in [(676, 332, 12), (606, 396, 9), (712, 372, 8), (548, 446, 11),
                    (650, 372, 6), (505, 476, 8)]:
        items.append((y, "stone", x, r))
    # tufts of grass, thicker away from the water
    for _ in range(int(3600 * s)):
        x, y = rng.uniform(450, 745), rng.uniform(266, 495)
        if not inside(x, y):
            continue
        dist = shore_distance(x, y)
        if rng.random() > smoothstep((dist - 5) / 30.0) * (0.35 + patches.getpixel(
                (int(min(w - 1, x * s)), int(min(h - 1, y * s)))) / 255.0) + 0.03:
            continue
        items.append((y, "grass", x, dist))
    items.sort()

    grasses = [(58, 90, 34), (74, 106, 40), (92, 122, 46), (110, 134, 54),
               (132, 140, 64), (160, 150, 84), (48, 76, 30), (100, 112, 48)]
    stones = [(132, 130, 124), (150, 146, 138), (118, 116, 112), (164, 158, 146),
              (108, 104, 100), (140, 134, 120), (150, 138, 118)]
    for y, kind, x, v in items:
        if kind == "stone":
            r = v * (0.7 + 0.5 * (y - 290) / 200.0)
            ry = r * rng.uniform(0.5, 0.75)
            c = rng.choice(stones)
            wet = y < edge[0][1] or shore_distance(x, y) < 5
            if wet:
                c = mix(c, (60, 62, 64), 0.35)
            d.ellipse([(x - r + r * 0.25) * s, (y - ry + ry * 0.5) * s,
                       (x + r + r * 0.55) * s, (y + ry + ry * 0.7) * s], fill=(16, 22, 18, 110))
            box = [(x - r) * s, (y - ry) * s, (x + r) * s, (y + ry) * s]
            d.ellipse(box, fill=mix(c, (40, 38, 36), 0.5))
            dm.ellipse(box, fill=255)
            d.ellipse([(x - r * 0.92) * s, (y - ry * 0.98) * s, (x + r * 0.72) * s,
                       (y + ry * 0.5) * s], fill=c)
            d.ellipse([(x - r * 0.62) * s, (y - ry * 0.85) * s, (x + r * 0.1) * s,
                       (y - ry * 0.15) * s], fill=mix(c, (236, 232, 222), 0.35) + (200,))
        else:
            dist = v
            p = 0.7 + 0.6 * (y - 290) / 200.0
            size = rng.uniform(3, 10) * p * (0.55 + 0.45 * smoothstep(dist / 45.0))
            px, py = int(min(w - 1, x * s)), int(min(h - 1, y * s))
            tint = mix(rng.choice(grasses), turf.getpixel((px, py)), 0.55)
            d.ellipse([(x - size * 0.5) * s, (y - size * 0.12) * s,
                       (x + size * 0.6) * s, (y + size * 0.22) * s], fill=(24, 34, 16, 90))
            for _ in range(rng.randint(3, 7)):
                length = size * rng.uniform(0.6, 1.1)
                lean = rng.uniform(-0.7, 0.45) * length
                c = mix(tint, rng.choice(grasses), 0.25)
                c = mix(c, (210, 214, 140), rng.uniform(0, 0.25) * (1 - lean / length))
                if rng.random() < 0.06:
                    c = mix(c, (196, 176, 104), 0.6)      # a dry blade
                wd = max(1, int(round(rng.uniform(0.5, 1.1) * s)))
                bx = x + rng.uniform(-0.25, 0.25) * size
                blade = [(bx * s, y * s), ((bx + lean * 0.35) * s, (y - length * 0.55) * s),
                         ((bx + lean) * s, (y - length) * s)]
                d.line(blade, fill=c, width=wd)
                dm.line(blade, fill=255, width=wd)
    layer = layer.filter(ImageFilter.GaussianBlur(0.4 * s))
    mask = mask.filter(ImageFilter.GaussianBlur(0.5 * s))
    return Image.composite(layer, img, mask)


def finish(img, s):
    w, h = img.size
    rng = rng_for("finish")
    # gentle vignette and warm afternoon light
    vig = Image.radial_gradient("L").resize((w, h), Image.BILINEAR)
    vig = vig.point(lambda v: 255 - int(max(0, v - 120) * 0.35))
    img = ImageChops.multiply(img, Image.merge("RGB", (vig, vig, vig)))
    warm = vertical_gradient(w, h, [(0, (255, 250, 244)), (h, (250, 252, 255))])
    img = ImageChops.multiply(img, warm)
    img = grain(img, rng, 5, blur=0.5 * s)
    return img


def paint_background(s):
    img = paint_sky(s)
    img = paint_clouds(img, s)
    img = paint_hills(img, s)
    img = paint_fields(img, s)
    img = paint_village(img, s)
    img = paint_shrubs(img, s)
    img = paint_water(img, s)
    img = paint_bank(img, s)
    return finish(img, s)


def save_jpeg(img, path):
    img.convert("RGB").save(path, "JPEG", quality=90, optimize=True, progressive=False)


# --------------------------------------------------------------------------
# the butterfly icon

NAVY = (24, 34, 92)
OUTLINE = (28, 26, 48)


def catmull_rom(points, per_segment=24):
    """Smooth closed curve through the given points."""
    out = []
    n = len(points)
    for i in range(n):
        p0, p1, p2, p3 = (points[(i - 1) % n], points[i],
                          points[(i + 1) % n], points[(i + 2) % n])
        for k in range(per_segment):
            t = k / float(per_segment)
            t2, t3 = t * t, t * t * t
            out.append(tuple(0.5 * (2 * b + (-a + c) * t + (2 * a - 5 * b + 4 * c - d) * t2
                                    + (-a + 3 * b - 3 * c + d) * t3)
                             for a, b, c, d in zip(p0, p1, p2, p3)))
    return out


def shrink(points, centre, f):
    cx, cy = centre
    return [(cx + (x - cx) * f, cy + (y - cy) * f) for x, y in points]


def mirror(points):
    return [(1.0 - x, y) for x, y in points]


FOREWING = [(0.47, 0.35), (0.38, 0.23), (0.25, 0.12), (0.12, 0.07), (0.04, 0.12),
            (0.05, 0.24), (0.12, 0.36), (0.24, 0.46), (0.38, 0.51), (0.47, 0.47)]
HINDWING = [(0.47, 0.50), (0.36, 0.50), (0.22, 0.55), (0.13, 0.65), (0.14, 0.78),
            (0.22, 0.88), (0.33, 0.91), (0.41, 0.85), (0.46, 0.72)]


# broader, rounder wings for the smallest icon, so they stay visible
FOREWING_SMALL = [(0.47, 0.34), (0.34, 0.18), (0.20, 0.08), (0.07, 0.05), (0.02, 0.15),
                  (0.03, 0.32), (0.11, 0.45), (0.26, 0.53), (0.42, 0.55), (0.48, 0.47)]
HINDWING_SMALL = [(0.48, 0.50), (0.34, 0.51), (0.18, 0.56), (0.09, 0.67), (0.12, 0.82),
                  (0.22, 0.92), (0.36, 0.94), (0.44, 0.86), (0.48, 0.70)]


def butterfly_shapes(simple):
    """List of (colour, closed outline, draw outline?) in unit coordinates,
    upright butterfly, back to front."""
    fore, hind = (FOREWING_SMALL, HINDWING_SMALL) if simple else (FOREWING, HINDWING)
    shapes = []
    lb, lb2 = (124, 196, 240), (182, 226, 252)
    g1, g2 = (34, 134, 64), (134, 204, 78)
    ro, ro2 = (230, 72, 36), (248, 132, 70)
    org, yel = (246, 146, 28), (255, 218, 48)
    inner_f = 0.58 if not simple else 0.62
    # left wings
    shapes.append((g1, catmull_rom(hind), True))
    shapes.append((g2, catmull_rom(shrink(hind, (0.30, 0.72), inner_f)), False))
    shapes.append((lb, catmull_rom(fore), True))
    if not simple:
        shapes.append((lb2, catmull_rom(shrink(fore, (0.20, 0.22), 0.35)), False))
    # right wings
    shapes.append((org, catmull_rom(mirror(hind)), True))
    shapes.append((yel, catmull_rom(shrink(mirror(hind), (0.70, 0.72), inner_f)), False))
    shapes.append((ro, catmull_rom(mirror(fore)), True))
    if not simple:
        shapes.append((ro2, catmull_rom(shrink(mirror(fore), (0.80, 0.22), 0.35)), False))
    return shapes


def body_shapes(simple):
    bw = 0.055 if not simple else 0.075
    body = [(0.5, 0.27), (0.5 + bw * 0.8, 0.33), (0.5 + bw, 0.45), (0.5 + bw * 0.75, 0.62),
            (0.5 + bw * 0.35, 0.80), (0.5, 0.84), (0.5 - bw * 0.35, 0.80),
            (0.5 - bw * 0.75, 0.62), (0.5 - bw, 0.45), (0.5 - bw * 0.8, 0.33)]
    head = [(0.5 + 0.045 * math.cos(a * math.pi / 6), 0.25 + 0.045 * math.sin(a * math.pi / 6))
            for a in range(12)]
    return [(NAVY, catmull_rom(body), True), (NAVY, catmull_rom(head), True)]


def antennae():
    left = [(0.49, 0.22), (0.46, 0.15), (0.42, 0.09), (0.37, 0.05)]
    return [left, mirror(left)]


def draw_butterfly(size, simple=False, angle=24.0, outline_px=1.0, supersample=8):
    big = size * supersample
    img = Image.new("RGBA", (big, big), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    wings = butterfly_shapes(simple)
    bodies = body_shapes(simple)
    feelers = [] if simple else antennae()

    a = math.radians(angle)
    ca, sa = math.cos(a), math.sin(a)

    def rot(p):
        dx, dy = p[0] - 0.5, p[1] - 0.5
        return (dx * ca - dy * sa, dx * sa + dy * ca)

    every = [rot(p) for _, pts, _ in wings + bodies for p in pts]
    every += [rot(p) for f in feelers for p in f]
    minx, maxx = min(p[0] for p in every), max(p[0] for p in every)
    miny, maxy = min(p[1] for p in every), max(p[1] for p in every)
    margin = (outline_px + 0.3) / size
    scale = (1 - 2 * margin) / max(maxx - minx, maxy - miny)
    ox = 0.5 - (minx + maxx) / 2 * scale
    oy = 0.5 - (miny + maxy) / 2 * scale

    def to_px(p):
        x, y = rot(p)
        return ((ox + x * scale) * big, (oy + y * scale) * big)

    ow = max(1, int(round(outline_px * supersample)))
    for f in feelers:
        pts = [to_px(p) for p in f]
        d.line(pts, fill=OUTLINE + (255,), width=ow, joint="curve")
        x, y = pts[-1]
        r = ow * 1.3
        d.ellipse([x - r, y - r, x + r, y + r], fill=OUTLINE + (255,))
    for colour, pts, outlined in wings:
        px = [to_px(p) for p in pts]
        d.polygon(px, fill=colour + (255,))
        if outlined:
            d.line(px + [px[0]], fill=OUTLINE + (255,), width=ow, joint="curve")
    if not simple:
        # a few faint veins from the body into the wings
        veins = Image.new("RGBA", img.size, (0, 0, 0, 0))
        dv = ImageDraw.Draw(veins)
        for vein in ([(0.47, 0.40), (0.30, 0.26), (0.20, 0.17)],
                     [(0.47, 0.44), (0.30, 0.38), (0.14, 0.30)],
                     [(0.47, 0.54), (0.34, 0.62), (0.22, 0.70)],
                     [(0.47, 0.56), (0.38, 0.70), (0.32, 0.82)]):
            for v in (vein, mirror(vein)):
                dv.line([to_px(p) for p in v], fill=OUTLINE + (70,), width=max(1, ow // 2),
                        joint="curve")
        img.alpha_composite(veins)
    for colour, pts, outlined in bodies:
        px = [to_px(p) for p in pts]
        d.polygon(px, fill=colour + (255,))
        d.line(px + [px[0]], fill=OUTLINE + (255,), width=max(1, int(ow * 0.8)), joint="curve")
    if not simple:
        # highlight on the body
        hl = [to_px(p) for p in [(0.49, 0.32), (0.49, 0.60)]]
        d.line(hl, fill=(90, 110, 190, 255), width=max(1, int(ow * 1.2)))
    return img.resize((size, size), Image.LANCZOS)


def icon_images():
    return {
        512: draw_butterfly(512, outline_px=2.2 * 4),
        192: draw_butterfly(192, outline_px=2.2 * 1.5),
        128: draw_butterfly(128, outline_px=2.2),
        64: draw_butterfly(64, outline_px=1.5),
        32: draw_butterfly(32, outline_px=1.0),
        16: draw_butterfly(16, simple=True, angle=18.0, outline_px=0.75),
    }


# The web app's maskable icons: the window's face colour to every edge, since a launcher
# crops the icon to its own shape, and the butterfly within the centred circle of 40 % of the
# width that every such shape keeps.
MASKABLE_BACKGROUND = (0xEF, 0xEF, 0xEF)
MASKABLE_SAFE_RADIUS = 0.4
MASKABLE_SIZES = (192, 512)


def as_palette(img):
    """The web app's icons in 256 colours: a browser fetches one on the page's first visit,
    and the butterfly's few flat colours look the same at a quarter of the bytes."""
    if img.mode == "RGBA":
        return img.quantize(256, method=Image.Quantize.FASTOCTREE)
    return img.quantize(256)


def farthest_paint(img):
    """The distance from the image's centre to the farthest pixel with any paint."""
    w, h = img.size
    alpha = img.getchannel("A").load()
    return max((math.hypot(x + 0.5 - w / 2, y + 0.5 - h / 2)
                for y in range(h) for x in range(w) if alpha[x, y]), default=0.0)


def maskable_icon(size):
    # Measured on a first drawing, then drawn again as large as the safe circle allows, with a
    # pixel to spare for the second drawing's own rounding.
    trial = draw_butterfly(size, outline_px=2.2 * size / 128)
    room = MASKABLE_SAFE_RADIUS * size - 1
    drawn = int(size * room / farthest_paint(trial))
    butterfly = draw_butterfly(drawn, outline_px=2.2 * drawn / 128)
    img = Image.new("RGBA", (size, size), MASKABLE_BACKGROUND + (255,))
    offset = (size - drawn) // 2
    img.alpha_composite(butterfly, (offset, offset))
    return img.convert("RGB")


def bmp_icon_frame(img):
    """One icon image as a classic 8-bit palette DIB with a 1-bit AND mask."""
    w, h = img.size
    img = img.convert("RGBA")
    alpha = img.getchannel("A")
    opaque = alpha.point(lambda a: 255 if a >= 128 else 0)
    flat = Image.new("RGB", (w, h), OUTLINE)
    flat.paste(img.convert("RGB"), mask=opaque)
    q = flat.quantize(colors=255, method=Image.Quantize.MAXCOVERAGE, kmeans=3,
                       dither=Image.Dither.NONE)
    pal = list(q.getpalette() or [])[:255 * 3]
    pal += [0] * (255 * 3 - len(pal))
    pal += [0, 0, 0]                       # index 255: black behind transparent pixels
    idx = list(q.getdata())
    mask = list(opaque.getdata())
    for i, m in enumerate(mask):
        if not m:
            idx[i] = 255

    palette = b"".join(struct.pack("<BBBB", pal[3 * i + 2], pal[3 * i + 1], pal[3 * i], 0)
                       for i in range(256))
    xor_stride = (w + 3) & ~3
    and_stride = ((w + 31) // 32) * 4
    xor = bytearray()
    andm = bytearray()
    for y in range(h - 1, -1, -1):
        row = idx[y * w:(y + 1) * w]
        xor += bytes(row) + b"\0" * (xor_stride - w)
        bits = bytearray(and_stride)
        for x in range(w):
            if not mask[y * w + x]:
                bits[x >> 3] |= 0x80 >> (x & 7)
        andm += bits
    size_image = len(xor) + len(andm)
    header = struct.pack("<IiiHHIIiiII", 40, w, h * 2, 1, 8, 0, size_image, 0, 0, 0, 0)
    return header + palette + bytes(xor) + bytes(andm)


def write_ico(path, images):
    frames = [bmp_icon_frame(im) for im in images]
    out = struct.pack("<HHH", 0, 1, len(frames))
    offset = 6 + 16 * len(frames)
    for im, data in zip(images, frames):
        w, h = im.size
        out += struct.pack("<BBBBHHII", w % 256, h % 256, 0, 0, 1, 8, len(data), offset)
        offset += len(data)
    out += b"".join(frames)
    with open(path, "wb") as f:
        f.write(out)


# --------------------------------------------------------------------------
# checks

def jpeg_is_baseline(path):
    with open(path, "rb") as f:
        data = f.read()
    i = 2
    while i + 4 <= len(data):
        if data[i] != 0xFF:
            return False
        marker = data[i + 1]
        if marker in (0xC0, 0xC1):
            return True
        if marker in (0xC2, 0xC3, 0xC5, 0xC6, 0xC7, 0xC9, 0xCA, 0xCB, 0xCD, 0xCE, 0xCF):
            return False
        length = struct.unpack(">H", data[i + 2:i + 4])[0]
        i += 2 + length
    return False


def check(out_dir):
    problems = []

    def need(cond, what):
        if not cond:
            problems.append(what)

    for name, size in (("background.jpg", (740, 487)), ("background@2x.jpg", (1480, 974))):
        path = os.path.join(out_dir, name)
        im = Image.open(path)
        need(im.format == "JPEG", name + ": not a JPEG")
        need(im.size == size, name + ": size %r" % (im.size,))
        need(im.mode == "RGB", name + ": mode " + im.mode)
        need(not im.info.get("progressive") and not im.info.get("progression"),
             name + ": progressive")
        need(jpeg_is_baseline(path), name + ": no baseline frame header")

    for n in (16, 32, 64, 128, 192, 512):
        name = "icon-%d.png" % n
        im = Image.open(os.path.join(out_dir, name))
        mode = "P" if n in MASKABLE_SIZES else "RGBA"
        need(im.size == (n, n) and im.mode == mode, name + ": %r %s" % (im.size, im.mode))

    for n in MASKABLE_SIZES:
        name = "icon-maskable-%d.png" % n
        im = Image.open(os.path.join(out_dir, name))
        need(im.size == (n, n) and im.mode == "P", name + ": %r %s" % (im.size, im.mode))
        im = im.convert("RGB")
        # Everything but the background inside the safe circle.
        paint = ImageChops.difference(im, Image.new("RGB", im.size, MASKABLE_BACKGROUND))
        painted = Image.merge("RGBA", (*im.split(), paint.convert("L").point(
            lambda v: 255 if v else 0)))
        need(farthest_paint(painted) <= MASKABLE_SAFE_RADIUS * n,
             name + ": the butterfly reaches out of the safe circle")

    path = os.path.join(out_dir, "vorelan.ico")
    with open(path, "rb") as f:
        data = f.read()
    reserved, kind, count = struct.unpack("<HHH", data[:6])
    need((reserved, kind, count) == (0, 1, 2), "ico: header %r" % ((reserved, kind, count),))
    expected = [32, 16]
    for i in range(min(count, 2)):
        w, h, colours, res, planes, bits, length, offset = struct.unpack(
            "<BBBBHHII", data[6 + 16 * i:22 + 16 * i])
        n = expected[i]
        need((w, h, colours, res, planes, bits) == (n, n, 0, 0, 1, 8),
             "ico entry %d: %r" % (i, (w, h, colours, res, planes, bits)))
        need(offset + length <= len(data), "ico entry %d: outside the file" % i)
        hdr = struct.unpack("<IiiHHIIiiII", data[offset:offset + 40])
        need(hdr[0] == 40 and hdr[1] == n and hdr[2] == 2 * n and hdr[3] == 1
             and hdr[4] == 8 and hdr[5] == 0, "ico frame %d: DIB header %r" % (i, hdr))
        stride = (n + 3) & ~3
        and_stride = ((n + 31) // 32) * 4
        need(length == 40 + 1024 + stride * n + and_stride * n,
             "ico frame %d: %d bytes" % (i, length))
    try:
        ico = Image.open(path)
        need(set(ico.ico.sizes()) == {(16, 16), (32, 32)}, "ico: sizes %r" % (ico.ico.sizes(),))
        for n in (16, 32):
            frame = ico.ico.getimage((n, n))
            need(frame.size == (n, n), "ico: frame %d does not decode" % n)
    except Exception as exc:          # a broken file must fail the build
        problems.append("ico: cannot be read back: %s" % exc)
    return problems


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    out_dir = argv[1] if len(argv) > 1 else os.path.join(here, "..", "app", "resources")
    out_dir = os.path.normpath(out_dir)
    os.makedirs(out_dir, exist_ok=True)

    big = paint_background(2)
    save_jpeg(big, os.path.join(out_dir, "background@2x.jpg"))
    save_jpeg(big.resize((BASE_W, BASE_H), Image.LANCZOS), os.path.join(out_dir, "background.jpg"))

    icons = icon_images()
    for n, im in icons.items():
        if n in MASKABLE_SIZES:
            im = as_palette(im)
        im.save(os.path.join(out_dir, "icon-%d.png" % n), optimize=True)
    for n in MASKABLE_SIZES:
        as_palette(maskable_icon(n)).save(os.path.join(out_dir, "icon-maskable-%d.png" % n),
                                          optimize=True)
    write_ico(os.path.join(out_dir, "vorelan.ico"), [icons[32], icons[16]])
    # Twice the size of each image, for screens at twice the density.
    write_ico(os.path.join(out_dir, "vorelan@2x.ico"), [icons[64], icons[32]])

    problems = check(out_dir)
    for p in problems:
        print("make_artwork: " + p, file=sys.stderr)
    if problems:
        return 1
    for name in sorted(os.listdir(out_dir)):
        print("%-20s %7d bytes" % (name, os.path.getsize(os.path.join(out_dir, name))))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
