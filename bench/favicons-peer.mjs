// The Node peer of `brightquillwerk-cli --set` in bench/run: the npm
// `favicons` package, a general favicon generator for Node, through its
// documented API only, as a web author would call it.
//
//     node favicons-peer.mjs PICTURE FOLDER
//
// bench/run installs the current favicons from npm into a scratch folder and
// runs a copy of this file from there, so that `import "favicons"` finds it.
// The configuration asks for our set as far as its options reach: the
// favicon.ico, apple-touch-icon.png (180), android-chrome-192x192.png and
// android-chrome-512x512.png, each platform's list cut down to those names,
// every other platform off, and manifestMaskable: true, which marks the 192
// and 512 icons "any maskable" in the manifest (favicons has no single
// maskable file: a maskable source makes nine more sizes). Its images and
// files go into FOLDER; its head's lines go to standard output, as ours do.
import { mkdir, writeFile } from "node:fs/promises";
import path from "node:path";
import { favicons } from "favicons";

const [picture, out] = process.argv.slice(2);
if (!picture || !out) {
    console.error("usage: node favicons-peer.mjs PICTURE FOLDER");
    process.exit(2);
}

const name = path.basename(picture).replace(/\.[^.]*$/, "");
const response = await favicons(picture, {
    path: "/",
    appName: name,
    appShortName: name,
    background: "#fff",
    theme_color: "#fff",
    display: "standalone",
    manifestMaskable: true,
    icons: {
        android: ["android-chrome-192x192.png", "android-chrome-512x512.png"],
        appleIcon: ["apple-touch-icon.png"],
        appleStartup: false,
        favicons: ["favicon.ico"],
        windows: false,
        yandex: false,
    },
});

await mkdir(out, { recursive: true });
await Promise.all([...response.images, ...response.files].map(
    (made) => writeFile(path.join(out, made.name), made.contents)));
console.log(response.html.join("\n"));
