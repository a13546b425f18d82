// The favicon set of Brightquillwerk in Node: the same core as the command
// `brightquillwerk-cli set`, compiled to WebAssembly, with no native part.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const {FaviconSetError, callCore, LINES_FILE} = require('./core.js');
const createBqwCore = require('./bqw-core.js');

let loading;

// The module, compiled once per process.
function core() {
  loading ??= createBqwCore({wasmBinary: fs.readFileSync(path.join(__dirname, 'bqw-core.wasm'))});
  return loading;
}

/**
 * Makes the favicon set of a picture.
 *
 * @param {Uint8Array} bytes  the picture: JPEG, PNG or bitmap (BMP)
 * @param {object} options
 * @param {string} options.fileName  the picture's file name: its extension gives
 *   its kind, its name without the extension the manifest's default name
 * @param {string} [options.name]  the manifest's name (and short name, unless shortName is given)
 * @param {string} [options.shortName]  the manifest's short name, the home screen's title
 * @param {string} [options.background]  '#rrggbb' under the opaque icons (default white), and the manifest's colours
 * @param {string} [options.themeColour]  '#rrggbb', the manifest's and the head's theme colour
 * @param {string} [options.startUrl]  the manifest's start address
 * @param {'contain'|'squeeze'|'cover'} [options.fit='contain']
 * @param {boolean} [options.orient=true]  a JPEG's or PNG's EXIF orientation is honoured
 * @param {boolean} [options.linear=false]  the box filter averages in linear light
 * @param {string} [options.hrefPrefix='/']  put before each file's name in the head's lines
 * @param {{bytes: Uint8Array, fileName: string}} [options.small]  a picture drawn for favicon.ico's sizes
 * @param {Object<number, {bytes: Uint8Array, fileName: string}>} [options.smallAt]  a picture for one of
 *   favicon.ico's sizes (16, 32, 48), drawn at that size alone: {16: {bytes, fileName}}
 * @param {{bytes: Uint8Array, fileName: string}} [options.dark]  the picture icon.svg shows in a dark colour
 *   scheme; icon.svg is then made of a raster picture too
 * @returns {Promise<{files: {name: string, bytes: Uint8Array}[], lines: string,
 *   scaledUp: {picture: string, width: number, height: number, files: string[]}[]}>}
 * @throws {FaviconSetError} with the command's message (and `help`, its further lines)
 */
async function makeFaviconSet(bytes, options = {}) {
  const {fileName, small, smallAt, dark, ...rest} = options;
  if (typeof fileName !== 'string') throw new FaviconSetError('fileName must name the picture (its extension gives its kind)');
  const request = {...rest};
  const picture = (given) => ({name: given.fileName, bytes: given.bytes});
  if (small) request.small = picture(small);
  if (smallAt) request.smallAt = Object.fromEntries(Object.entries(smallAt).map(([edge, p]) => [edge, picture(p)]));
  if (dark) request.dark = picture(dark);
  // An SVG is refused by the module: it is drawn by a browser's canvas alone.
  return callCore(await core(), {name: fileName, bytes}, request);
}

/**
 * Writes a set into a folder (made if missing), with the head's lines in
 * head-lines.html beside the files, as the page's zip holds them.
 */
async function writeFaviconSet(set, folder) {
  await fs.promises.mkdir(folder, {recursive: true});
  for (const file of set.files) await fs.promises.writeFile(path.join(folder, file.name), file.bytes);
  await fs.promises.writeFile(path.join(folder, LINES_FILE), set.lines);
}

module.exports = {makeFaviconSet, writeFaviconSet, FaviconSetError, LINES_FILE};
