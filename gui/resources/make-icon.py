#!/usr/bin/python3
"""Draws velmora-gui's icon and writes it as velmora.ico.

The picture: two domains (a blue and a green disc) joined by an orange
bridge.  The ICO container is written here rather than by PIL, because the
program wants one exact mix of entries that PIL does not produce:

  192, 168, 144, 120, 96 px   32-bit, stored as PNG
  72, 64, 48, 32, 24 px       32-bit, stored as BMP (DIB + AND mask)
  16 px                       4-bit (16-colour palette), stored as BMP

Usage: make-icon.py [OUTPUT]   (default: velmora.ico beside this script)
"""

import io
import os
import struct
import sys

from PIL import Image, ImageDraw

PNG_SIZES = (192, 168, 144, 120, 96)
BMP32_SIZES = (72, 64, 48, 32, 24)
BMP4_SIZE = 16

CANVAS = 768  # drawn large, then scaled down for every entry

LEFT_DOMAIN = (46, 111, 216, 255)
RIGHT_DOMAIN = (31, 163, 122, 255)
BRIDGE = (242, 140, 40, 255)
OUTLINE = (35, 48, 61, 255)


def draw_emblem(size):
    img = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    s = size / 768.0

    def box(x0, y0, x1, y1):
        return [round(x0 * s), round(y0 * s), round(x1 * s), round(y1 * s)]

    # The two domains.
    d.ellipse(box(8, 320, 360, 672), fill=OUTLINE)
    d.ellipse(box(36, 348, 332, 644), fill=LEFT_DOMAIN)
    d.ellipse(box(408, 320, 760, 672), fill=OUTLINE)
    d.ellipse(box(436, 348, 732, 644), fill=RIGHT_DOMAIN)

    # The bridge: an arch over the gap carrying a straight deck.
    d.arc(box(120, 150, 648, 678), start=196, end=344, fill=OUTLINE, width=round(88 * s))
    d.arc(box(134, 164, 634, 664), start=198, end=342, fill=BRIDGE, width=round(60 * s))
    d.rectangle(box(110, 440, 658, 528), fill=OUTLINE)
    d.rectangle(box(124, 454, 644, 514), fill=BRIDGE)
    # Hangers between arch and deck.
    for x in (276, 384, 492):
        d.rectangle(box(x - 14, 236, x + 14, 454), fill=OUTLINE)
    return img


def scaled(master, size):
    return master.resize((size, size), Image.LANCZOS)


def png_entry(img):
    buf = io.BytesIO()
    img.save(buf, format="PNG")
    return buf.getvalue()


def and_mask(alpha_rows, size):
    """1 bit per pixel, bottom-up rows padded to 32 bits; 1 = transparent."""
    row_bytes = ((size + 31) // 32) * 4
    out = bytearray()
    for row in reversed(alpha_rows):
        bits = bytearray(row_bytes)
        for x, a in enumerate(row):
            if a < 128:
                bits[x // 8] |= 0x80 >> (x % 8)
        out += bits
    return bytes(out)


def bitmap_header(size, bit_count, image_bytes, colours_used):
    # The height covers the colour bitmap and the AND mask stacked together.
    return struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bit_count, 0, image_bytes, 0, 0,
                       colours_used, 0)


def bmp32_entry(img):
    size = img.width
    px = img.load()
    xor = bytearray()
    for y in reversed(range(size)):
        for x in range(size):
            r, g, b, a = px[x, y]
            xor += bytes((b, g, r, a))
    alpha = [[px[x, y][3] for x in range(size)] for y in range(size)]
    mask = and_mask(alpha, size)
    return bitmap_header(size, 32, len(xor) + len(mask), 0) + bytes(xor) + mask


def bmp4_entry(img):
    size = img.width
    alpha = [[img.getpixel((x, y))[3] for x in range(size)] for y in range(size)]
    # Transparent pixels are painted with the outline colour before the
    # palette is chosen, so they cost no palette slot of their own.
    solid = Image.new("RGB", (size, size), OUTLINE[:3])
    solid.paste(img.convert("RGB"), mask=img.getchannel("A").point(lambda a: 255 if a >= 128 else 0))
    paletted = solid.quantize(colors=16, method=Image.Quantize.MEDIANCUT)
    palette = paletted.getpalette()[:48]
    palette += [0] * (48 - len(palette))
    rgbquads = b"".join(bytes((palette[i * 3 + 2], palette[i * 3 + 1], palette[i * 3], 0))
                        for i in range(16))
    row_bytes = ((size * 4 + 31) // 32) * 4
    xor = bytearray()
    for y in reversed(range(size)):
        row = bytearray(row_bytes)
        for x in range(size):
            index = 0 if alpha[y][x] < 128 else paletted.getpixel((x, y))
            row[x // 2] |= index << (4 if x % 2 == 0 else 0)
        xor += row
    mask = and_mask(alpha, size)
    return bitmap_header(size, 4, len(xor) + len(mask), 16) + rgbquads + bytes(xor) + mask


def build_ico():
    master = draw_emblem(CANVAS)
    entries = []  # (size, colour count, bit count, data)
    for size in PNG_SIZES:
        entries.append((size, 0, 32, png_entry(scaled(master, size))))
    for size in BMP32_SIZES:
        entries.append((size, 0, 32, bmp32_entry(scaled(master, size))))
    entries.append((BMP4_SIZE, 16, 4, bmp4_entry(scaled(master, BMP4_SIZE))))

    out = bytearray(struct.pack("<HHH", 0, 1, len(entries)))
    offset = 6 + 16 * len(entries)
    for size, colours, bits, data in entries:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, colours, 0, 1, bits, len(data),
                           offset)
        offset += len(data)
    for _, _, _, data in entries:
        out += data
    return bytes(out)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "velmora.ico")
    with open(target, "wb") as f:
        f.write(build_ico())


if __name__ == "__main__":
    main()
