// The page's work, off its main thread: the core (bqw-core.wasm) makes the set
// and the zip is written here, so that a large picture leaves the page usable.
//
// Messages in: {picture, options} to make a set ({name, bytes} pictures,
// options as lib/core.js takes them), then {drawings} when an SVG's drawings
// were asked for. Out: {ready} once the module is compiled; {stage} as the work goes on; {draw} for an SVG's
// drawings; {set, zip} when done; {error, help} with the command's message.
'use strict';

importScripts('core.js', 'zip.js', 'bqw-core.js');

const core = createBqwCore();
core.then(() => postMessage({ready: true}));
let pending = null; // the request waiting for an SVG's drawings

async function make(picture, options) {
  postMessage({stage: 'Making the set'});
  const module = await core;
  const started = performance.now();
  const set = callCore(module, picture, options);
  const made = performance.now();
  if (set.draw) {
    pending = {picture, options};
    postMessage({draw: set.draw});
    return;
  }
  pending = null;
  postMessage({stage: 'Writing the zip'});
  const zip = makeZip([...set.files, {name: LINES_FILE, bytes: new TextEncoder().encode(set.lines)}]);
  // Milliseconds of the core's set and of the zip, for the page's marks.
  const timing = {set: made - started, zip: performance.now() - made};
  postMessage({set, zip, timing}, [zip.buffer, ...set.files.map((file) => file.bytes.buffer)]);
}

onmessage = async ({data}) => {
  try {
    if (data.drawings && pending) {
      const {picture, options} = withDrawings(pending.picture, pending.options, data.drawings);
      await make(picture, options);
    } else {
      await make(data.picture, data.options);
    }
  } catch (e) {
    pending = null;
    postMessage(e instanceof FaviconSetError ? {error: e.message, help: e.help}
                                             : {error: String(e && e.message ? e.message : e), help: []});
  }
};
