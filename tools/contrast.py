#!/usr/bin/env python3
# contrast.py SHOT.png: the contrast of the window's texts against their ground, read from a
# screenshot of the whole window at 96 dpi (velmo_screenshot, or import -window under Xvfb): per
# region, the ground is its commonest colour and the text the pixel farthest from it in
# luminance (WCAG 2 relative luminance and contrast ratio). Needs ImageMagick's convert.
import subprocess, sys, collections

def pixels(path, x, y, w, h):
    out = subprocess.run(["convert", path, "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-depth", "8",
                          "txt:-"], capture_output=True, text=True, check=True).stdout
    for line in out.splitlines()[1:]:
        rgb = line.split("(")[1].split(")")[0].split(",")[:3]
        yield tuple(int(float(v)) for v in rgb)

def lum(c):
    def ch(v):
        v /= 255
        return v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4
    r, g, b = (ch(v) for v in c)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b

def ratio(a, b):
    la, lb = sorted((lum(a), lum(b)), reverse=True)
    return (la + 0.05) / (lb + 0.05)

regions = {  # name: x, y, w, h in the window's pixels (Po, labels, frame titles)
    "Po (status)": (16, 152, 313, 17),
    "lblPath": (16, 200, 311, 17),
    "Label1": (16, 251, 140, 13),
    "optSameDir": (32, 304, 160, 13),
    "title Frame4": (14, 92, 44, 14),
    "title Frame1": (14, 180, 120, 14),
    "title Frame3": (14, 228, 120, 14),
    "title Frame2": (14, 284, 190, 14),
    "title Frame5": (14, 352, 100, 14),
    "Label2": (16, 376, 150, 13),
    "Label3 (split)": (16, 404, 300, 13),
}
for name, (x, y, w, h) in regions.items():
    px = list(pixels(sys.argv[1], x, y, w, h))
    ground = collections.Counter(px).most_common(1)[0][0]
    text = max(px, key=lambda c: abs(lum(c) - lum(ground)))
    print(f"{name:14s} ground #{bytes(ground).hex()} text #{bytes(text).hex()} "
          f"contrast {ratio(ground, text):.2f}:1")
