// The Node peer of `brightquillwerk-cli --set` in bench/run: the same files
// made with sharp (libvips), the image library Node's web tooling resizes
// with, as a web author would script them.
//
//     node sharp-set.mjs PICTURE FOLDER
//
// bench/run installs sharp from npm into a scratch folder and runs a copy of
// this file from there, so that `import "sharp"` finds it. The picture is
// decoded once (libvips shrinks a JPEG while loading it; an SVG is drawn at
// its own size) and fitted whole into a 512 x 512 square on a transparent
// margin; every other size is made from that square. favicon.ico holds its
// 16, 32 and 48 as PNG images (sharp writes no ICO; the directory is written
// here), apple-touch-icon.png and icon-mask.png are flattened on white, the
// mask's picture is 410 of 512 (the middle 80 %).
import { copyFile, mkdir, writeFile } from "node:fs/promises";
import path from "node:path";
import sharp from "sharp";

const [picture, out] = process.argv.slice(2);
if (!picture || !out) {
    console.error("usage: node sharp-set.mjs PICTURE FOLDER");
    process.exit(2);
}
await mkdir(out, { recursive: true });

const clear = { r: 0, g: 0, b: 0, alpha: 0 };
const white = { r: 255, g: 255, b: 255, alpha: 1 };
const square = await sharp(picture)
    .resize(512, 512, { fit: "contain", background: clear })
    .ensureAlpha()
    .raw()
    .toBuffer({ resolveWithObject: true });
const fromSquare = () => sharp(square.data, { raw: square.info });
const file = (name) => path.join(out, name);

// An ICO directory of PNG images: 6-byte header, 16 bytes an entry.
function ico(pngs, edges) {
    const head = Buffer.alloc(6 + 16 * pngs.length);
    head.writeUInt16LE(1, 2);
    head.writeUInt16LE(pngs.length, 4);
    let offset = head.length;
    pngs.forEach((png, i) => {
        const entry = 6 + 16 * i;
        head.writeUInt8(edges[i], entry);
        head.writeUInt8(edges[i], entry + 1);
        head.writeUInt16LE(1, entry + 4);
        head.writeUInt16LE(32, entry + 6);
        head.writeUInt32LE(png.length, entry + 8);
        head.writeUInt32LE(offset, entry + 12);
        offset += png.length;
    });
    return Buffer.concat([head, ...pngs]);
}

const icoEdges = [16, 32, 48];
const [, , , , ...icoPngs] = await Promise.all([
    fromSquare().png().toFile(file("icon-512.png")),
    fromSquare().resize(192, 192).png().toFile(file("icon-192.png")),
    fromSquare().resize(180, 180).flatten({ background: white }).png().toFile(file("apple-touch-icon.png")),
    fromSquare()
        .resize(410, 410)
        .flatten({ background: white })
        .extend({ top: 51, bottom: 51, left: 51, right: 51, background: white })
        .png()
        .toFile(file("icon-mask.png")),
    ...icoEdges.map((edge) => fromSquare().resize(edge, edge).png().toBuffer()),
]);
await writeFile(file("favicon.ico"), ico(icoPngs, icoEdges));

const svg = /\.svg$/i.test(picture);
if (svg)
    await copyFile(picture, file("icon.svg"));
const name = path.basename(picture).replace(/\.[^.]*$/, "");
const manifest = {
    name,
    short_name: name,
    icons: [
        { src: "icon-192.png", sizes: "192x192", type: "image/png" },
        { src: "icon-512.png", sizes: "512x512", type: "image/png" },
        { src: "icon-mask.png", sizes: "512x512", type: "image/png", purpose: "maskable" },
    ],
    theme_color: "#ffffff",
    background_color: "#ffffff",
    display: "standalone",
};
await writeFile(file("manifest.webmanifest"), JSON.stringify(manifest, null, 2) + "\n");

console.log('<link rel="icon" href="/favicon.ico" sizes="32x32">');
if (svg)
    console.log('<link rel="icon" href="/icon.svg" type="image/svg+xml">');
console.log('<link rel="apple-touch-icon" href="/apple-touch-icon.png">');
console.log('<link rel="manifest" href="/manifest.webmanifest">');
