"""The Pillow peer of `brightquillwerk-cli --set` in bench/run: the same
files from one raster picture, as a web author would script them in Python.

    python3 bench/pillow-set.py PICTURE FOLDER

The picture is opened once; `thumbnail` lets libjpeg decode a JPEG at a
reduced DCT scale no smaller than the largest icon (Pillow's draft mode, the
scaled decoding that ours uses too), then fits it into 512 x 512 with
Pillow's default resampling. It is centred on a transparent 512 x 512
square, and every other size is made from that square: apple-touch-icon.png
(180, on white), icon-192.png, icon-512.png, icon-mask.png (the picture in
the middle 80 %, 410 of 512, on white) and favicon.ico (16, 32 and 48).
PNGs are saved as Pillow saves them by default. Pillow reads no SVG, so it
has no SVG row. The manifest and the head's lines are written as the
ImageMagick script writes them.
"""

import json
import sys
from pathlib import Path

from PIL import Image


def on_white(image):
    white = Image.new("RGB", image.size, (255, 255, 255))
    white.paste(image, mask=image.getchannel("A"))
    return white


def main():
    if len(sys.argv) != 3:
        print("usage: python3 bench/pillow-set.py PICTURE FOLDER", file=sys.stderr)
        sys.exit(2)
    picture, out = Path(sys.argv[1]), Path(sys.argv[2])
    out.mkdir(parents=True, exist_ok=True)
    with Image.open(picture) as opened:
        opened.thumbnail((512, 512))
        fitted = opened.convert("RGBA")
    square = Image.new("RGBA", (512, 512), (0, 0, 0, 0))
    square.paste(fitted, ((512 - fitted.width) // 2, (512 - fitted.height) // 2))
    square.save(out / "icon-512.png")
    square.resize((192, 192), Image.LANCZOS).save(out / "icon-192.png")
    on_white(square.resize((180, 180), Image.LANCZOS)).save(out / "apple-touch-icon.png")
    mask = Image.new("RGB", (512, 512), (255, 255, 255))
    mask.paste(on_white(square.resize((410, 410), Image.LANCZOS)), (51, 51))
    mask.save(out / "icon-mask.png")
    square.save(out / "favicon.ico", sizes=[(16, 16), (32, 32), (48, 48)])
    name = picture.stem
    manifest = {"name": name, "short_name": name,
                "icons": [{"src": "icon-192.png", "sizes": "192x192", "type": "image/png"},
                          {"src": "icon-512.png", "sizes": "512x512", "type": "image/png"},
                          {"src": "icon-mask.png", "sizes": "512x512", "type": "image/png", "purpose": "maskable"}],
                "theme_color": "#ffffff", "background_color": "#ffffff", "display": "standalone"}
    (out / "manifest.webmanifest").write_text(json.dumps(manifest, indent=2) + "\n")
    print('<link rel="icon" href="/favicon.ico" sizes="32x32">')
    print('<link rel="apple-touch-icon" href="/apple-touch-icon.png">')
    print('<link rel="manifest" href="/manifest.webmanifest">')


if __name__ == "__main__":
    main()
