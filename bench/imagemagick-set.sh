#!/bin/sh
# The ImageMagick peer of `brightquillwerk-cli --set` in bench/run: the same
# files from one picture, as a web author would script them.
#
#     bench/imagemagick-set.sh [--jpeg-size] PICTURE FOLDER     (CONVERT names convert; default: convert)
#
# One convert call, so the picture is decoded once: a JPEG in full, or with
# --jpeg-size at a reduced DCT scale no smaller than the largest icon
# (-define jpeg:size, libjpeg's scaled decoding, which ours uses too); an SVG
# through ImageMagick's delegate at its own size. The picture is fitted whole
# into a 512 x 512 square on a transparent margin, and every other size is
# made from that square in a +clone chain: apple-touch-icon.png (180, on
# white), icon-192.png and icon-512.png (transparency kept), icon-mask.png
# (the picture in the middle 80 %, 410 of 512, on white), favicon.ico (16, 32,
# 48, 32 bits). icon.svg is a copy of an SVG picture; the manifest and the
# head's lines are written with cat.
set -eu
size_hint=
if [ "${1:-}" = --jpeg-size ]; then
  size_hint="-define jpeg:size=512x512"
  shift
fi
if [ $# -ne 2 ]; then
  echo "usage: bench/imagemagick-set.sh [--jpeg-size] PICTURE FOLDER" >&2
  exit 2
fi
picture=$1
out=$2
convert=${CONVERT:-convert}
mkdir -p "$out"

# $size_hint unquoted: its two words, or none.
"$convert" $size_hint "$picture" -alpha set \
  -background none -gravity center -resize 512x512 -extent 512x512 \
  -write "PNG32:$out/icon-512.png" \
  \( +clone -resize 192x192 -write "PNG32:$out/icon-192.png" +delete \) \
  \( +clone -resize 180x180 -background white -alpha remove -alpha off \
     -write "PNG24:$out/apple-touch-icon.png" +delete \) \
  \( +clone -resize 410x410 -background white -alpha remove -alpha off -extent 512x512 \
     -write "PNG24:$out/icon-mask.png" +delete \) \
  \( -clone 0 -resize 16x16 \) \( -clone 0 -resize 32x32 \) \( -clone 0 -resize 48x48 \) \
  -delete 0 "ICO:$out/favicon.ico"

name=$(basename "$picture")
name=${name%.*}
svg_line=
case "$picture" in
  *.svg | *.SVG)
    cp "$picture" "$out/icon.svg"
    svg_line='<link rel="icon" href="/icon.svg" type="image/svg+xml">'
    ;;
esac

cat > "$out/manifest.webmanifest" <<EOF
{
  "name": "$name",
  "short_name": "$name",
  "icons": [
    { "src": "icon-192.png", "sizes": "192x192", "type": "image/png" },
    { "src": "icon-512.png", "sizes": "512x512", "type": "image/png" },
    { "src": "icon-mask.png", "sizes": "512x512", "type": "image/png", "purpose": "maskable" }
  ],
  "theme_color": "#ffffff",
  "background_color": "#ffffff",
  "display": "standalone"
}
EOF

echo '<link rel="icon" href="/favicon.ico" sizes="32x32">'
[ -z "$svg_line" ] || echo "$svg_line"
echo '<link rel="apple-touch-icon" href="/apple-touch-icon.png">'
echo '<link rel="manifest" href="/manifest.webmanifest">'
