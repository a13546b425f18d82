// The call into the WebAssembly core (web/core/Binding.cpp), shared by the npm
// package (lib/index.js) and the page's worker (web/page/worker.js): the
// options checked and framed with the pictures' bytes, the answer read back.
// A plain script: Node requires it, a classic worker imports it.
'use strict';

const FITS = ['contain', 'squeeze', 'cover'];

// A failure with the command's message and its help lines, as
// `brightquillwerk-cli set` prints them on standard error.
class FaviconSetError extends Error {
  constructor(message, help = []) {
    super(message);
    this.name = 'FaviconSetError';
    this.help = help;
  }
}

// '#rrggbb' (either case) as [r, g, b].
function parseColour(text, what) {
  if (typeof text !== 'string' || !/^#[0-9a-fA-F]{6}$/.test(text))
    throw new FaviconSetError(`${what} takes a colour as #rrggbb, not '${text}'`);
  return [1, 3, 5].map((i) => parseInt(text.slice(i, i + 2), 16));
}

function pictureEntry(picture, what) {
  if (!picture || !(picture.bytes instanceof Uint8Array) || typeof picture.name !== 'string')
    throw new FaviconSetError(`${what} must be {name, bytes} with bytes a Uint8Array`);
  const drawings = picture.drawings || [];
  return {
    head: {name: picture.name, size: picture.bytes.length,
           drawings: drawings.map((d) => ({file: d.file, size: d.bytes.length}))},
    parts: [picture.bytes, ...drawings.map((d) => d.bytes)],
  };
}

// The pictures of a request, each as [role, picture], in the order the
// call's head lists them: the picture, small, smallAt by size, dark. A role
// names the picture in the core's answer of the SVG drawings it wants.
function picturesOf(picture, options = {}) {
  const pictures = [['picture', picture]];
  if (options.small) pictures.push(['small', options.small]);
  if (options.smallAt !== undefined) {
    if (typeof options.smallAt !== 'object' || options.smallAt === null)
      throw new FaviconSetError('smallAt must be {16: picture, 32: picture, 48: picture}, any of them');
    const edges = Object.keys(options.smallAt).sort((a, b) => Number(a) - Number(b));
    for (const edge of edges) pictures.push([`small-${edge}`, options.smallAt[edge]]);
  }
  if (options.dark) pictures.push(['dark', options.dark]);
  return pictures;
}

// The request with the page's drawings ({role: [{file, bytes}]}) added to its pictures.
function withDrawings(picture, options, drawings) {
  const add = (role, given) => (drawings[role] ? {...given, drawings: [...(given.drawings || []), ...drawings[role]]}
                                               : given);
  const next = {...options};
  if (options.small) next.small = add('small', options.small);
  if (options.smallAt)
    next.smallAt = Object.fromEntries(Object.entries(options.smallAt).map(([edge, p]) => [edge, add(`small-${edge}`, p)]));
  if (options.dark) next.dark = add('dark', options.dark);
  return {picture: add('picture', picture), options: next};
}

// The call's head and the byte parts that follow it, in order.
function describe(picture, options = {}) {
  const known = ['small', 'smallAt', 'dark', 'name', 'shortName', 'background', 'themeColour', 'startUrl', 'fit',
                 'orient', 'linear', 'hrefPrefix'];
  for (const key of Object.keys(options))
    if (!known.includes(key)) throw new FaviconSetError(`unknown option '${key}'`);
  const head = {};
  const parts = [];
  for (const [role, given] of picturesOf(picture, options)) {
    const entry = pictureEntry(given, role === 'picture' ? 'the picture' : role);
    parts.push(...entry.parts);
    if (role.startsWith('small-')) {
      head.smallAt = head.smallAt || [];
      head.smallAt.push({edge: role.slice('small-'.length), ...entry.head});
    } else {
      head[role] = entry.head;
    }
  }
  for (const key of ['name', 'shortName', 'startUrl', 'hrefPrefix'])
    if (options[key] !== undefined) head[key] = String(options[key]);
  for (const key of ['background', 'themeColour'])
    if (options[key] !== undefined) head[key] = parseColour(options[key], key);
  if (options.fit !== undefined) {
    if (!FITS.includes(options.fit))
      throw new FaviconSetError(`fit takes squeeze, contain or cover, not '${options.fit}'`);
    head.fit = options.fit;
  }
  if (options.orient !== undefined) head.orient = Boolean(options.orient);
  if (options.linear !== undefined) head.linear = Boolean(options.linear);
  return {head, parts};
}

// The module's answer: {files: [{name, bytes}], lines, scaledUp}, or
// {draw: {picture?, small?}} when an SVG's drawings are wanted. Throws
// FaviconSetError with the command's message.
function callCore(module, picture, options) {
  const {head, parts} = describe(picture, options);
  const json = new TextEncoder().encode(JSON.stringify(head));
  const size = 4 + json.length + parts.reduce((sum, part) => sum + part.length, 0);
  const call = module._malloc(size);
  if (!call) throw new FaviconSetError('Out of memory');
  let answer;
  try {
    const heap = module.HEAPU8;
    new DataView(heap.buffer).setUint32(call, json.length, true);
    let at = call + 4;
    for (const part of [json, ...parts]) {
      heap.set(part, at);
      at += part.length;
    }
    answer = module._bqw_make_set(call, size);
  } finally {
    module._free(call);
  }
  if (!answer) throw new FaviconSetError('Out of memory');
  try {
    // The memory may have grown during the call: its views are new.
    const heap = module.HEAPU8;
    const length = new DataView(heap.buffer).getUint32(answer, true);
    const reply = JSON.parse(new TextDecoder().decode(heap.subarray(answer + 4, answer + 4 + length)));
    if (reply.error !== undefined) throw new FaviconSetError(reply.error, reply.help);
    if (reply.draw) return {draw: reply.draw};
    let at = answer + 4 + length;
    const files = reply.files.map((file) => {
      const bytes = heap.slice(at, at + file.size);
      at += file.size;
      return {name: file.name, bytes};
    });
    return {files, lines: reply.lines, scaledUp: reply.scaledUp};
  } finally {
    module._bqw_free(answer);
  }
}

// The text file of the head's lines that goes with a set.
const LINES_FILE = 'head-lines.html';

if (typeof module !== 'undefined') module.exports = {FaviconSetError, callCore, picturesOf, withDrawings, LINES_FILE};
