// The sharp peer of `brightquillwerk-cli --set` in bench/run: the same files
// from one picture with sharp (libvips), the library that npm's favicon
// generators are built on, as a web author would script it.
//
//     node sharp-set.mjs PICTURE FOLDER
//
// bench/run runs a copy of this file beside the favicons package it installs
// with npm, which brings sharp. Each file is its own pipeline on the same
// input, as sharp is meant to be used: a JPEG is shrunk on load by libjpeg
// (the scaled decoding that ours uses too) and an SVG drawn by librsvg at the
// density each size needs. The picture is fitted whole into each square on
// a transparent margin: icon-512.png, icon-192.png, apple-touch-icon.png (180,
// on white), icon-mask.png (the picture in the middle 80 %, 410 of 512, on
// white) and favicon.ico (16, 32 and 48 as PNG images: sharp writes no ICO,
// so its directory is put in front here). The manifest and the head's lines
// are written as the ImageMagick script writes them.
import { mkdir, writeFile } from "node:fs/promises";
import path from "node:path";
import sharp from "sharp";

const [picture, out] = process.argv.slice(2);
if (!picture || !out) {
    console.error("usage: node sharp-set.mjs PICTURE FOLDER");
    process.exit(2);
}
const clear = { r: 0, g: 0, b: 0, alpha: 0 };
const white = { r: 255, g: 255, b: 255, alpha: 1 };
const input = sharp(picture);
const fitted = (edge) => input.clone().resize(edge, edge, { fit: "contain", background: clear });

function ico(pngs, edges) {
    const head = Buffer.alloc(6 + 16 * pngs.length);
    head.writeUInt16LE(1, 2);
    head.writeUInt16LE(pngs.length, 4);
    let at = head.length;
    pngs.forEach((png, i) => {
        const entry = 6 + 16 * i;
        head.writeUInt8(edges[i], entry);
        head.writeUInt8(edges[i], entry + 1);
        head.writeUInt16LE(1, entry + 4);
        head.writeUInt16LE(32, entry + 6);
        head.writeUInt32LE(png.length, entry + 8);
        head.writeUInt32LE(at, entry + 12);
        at += png.length;
    });
    return Buffer.concat([head, ...pngs]);
}

await mkdir(out, { recursive: true });
const icoEdges = [16, 32, 48];
const [, , , , icoPngs] = await Promise.all([
    fitted(512).png().toFile(path.join(out, "icon-512.png")),
    fitted(192).png().toFile(path.join(out, "icon-192.png")),
    fitted(180).flatten({ background: white }).png().toFile(path.join(out, "apple-touch-icon.png")),
    fitted(410).flatten({ background: white })
        .extend({ top: 51, bottom: 51, left: 51, right: 51, background: white })
        .png().toFile(path.join(out, "icon-mask.png")),
    Promise.all(icoEdges.map((edge) => fitted(edge).png().toBuffer())),
]);
await writeFile(path.join(out, "favicon.ico"), ico(icoPngs, icoEdges));
const name = path.basename(picture).replace(/\.[^.]*$/, "");
await writeFile(path.join(out, "manifest.webmanifest"), JSON.stringify({
    name, short_name: name,
    icons: [{ src: "icon-192.png", sizes: "192x192", type: "image/png" },
            { src: "icon-512.png", sizes: "512x512", type: "image/png" },
            { src: "icon-mask.png", sizes: "512x512", type: "image/png", purpose: "maskable" }],
    theme_color: "#ffffff", background_color: "#ffffff", display: "standalone",
}, null, 2) + "\n");
console.log('<link rel="icon" href="/favicon.ico" sizes="32x32">');
console.log('<link rel="apple-touch-icon" href="/apple-touch-icon.png">');
console.log('<link rel="manifest" href="/manifest.webmanifest">');
