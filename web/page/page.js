// The page's controls: the picture and the options go to the worker
// (worker.js), which makes the set; the preview, the lines and the zip come
// back. An SVG is drawn here, on a canvas, at each size the set asks for: a
// worker cannot draw one. Nothing is sent anywhere: the files become object
// addresses (blob:) of this page.
'use strict';

const $ = (id) => document.getElementById(id);
const form = $('request');
let worker = null;
let busy = false;
let current = null; // {svgs}: the SVG pictures of the request being made, by role (core.js's picturesOf)
let urls = [];
let zipUrl = null;

function say(text, working) {
  $('status').textContent = text;
  $('progress-box').hidden = !working;
}

function showError(message, help) {
  const box = $('error');
  box.textContent = [message, ...(help || [])].join('\n');
  box.hidden = false;
  say('The set could not be made.', false);
}

// CSS pixels of an SVG length ("24", "24px", "2in", "10mm"); none for a
// relative one ("100%", "2em"), as librsvg takes it.
const UNITS = {'': 1, px: 1, in: 96, cm: 96 / 2.54, mm: 96 / 25.4, pt: 4 / 3, pc: 16};
function cssPixels(text) {
  const m = /^\s*([+]?(?:\d+\.?\d*|\.\d+)(?:e[+-]?\d+)?)\s*(px|in|cm|mm|pt|pc)?\s*$/i.exec(text || '');
  return m ? Number(m[1]) * UNITS[(m[2] || '').toLowerCase()] : null;
}

// An SVG picture as the page draws it: its image and size in CSS pixels (its
// width and height, or its viewBox's where they are missing or relative).
async function loadSvg(bytes) {
  const root = new DOMParser().parseFromString(new TextDecoder().decode(bytes), 'image/svg+xml').documentElement;
  if (root.localName !== 'svg') throw new Error('SVG error: the file holds no SVG drawing');
  const box = (root.getAttribute('viewBox') || '').trim().split(/[\s,]+/).map(Number);
  let width = cssPixels(root.getAttribute('width'));
  let height = cssPixels(root.getAttribute('height'));
  if (width === null || height === null) {
    if (box.length !== 4 || !box.every(Number.isFinite))
      throw new Error('SVG error: the picture has no size: it gives neither a width and a height nor a viewBox');
    [width, height] = [box[2], box[3]];
  }
  const url = URL.createObjectURL(new Blob([bytes], {type: 'image/svg+xml'}));
  try {
    const image = new Image();
    image.src = url;
    await image.decode();
    return {image, width, height};
  } finally {
    URL.revokeObjectURL(url);
  }
}

// Each drawing that the set asks for, as raw RGBA.
function draw(svg, wanted) {
  return wanted.map(({file, width, height, placement: [x, y, w, h]}) => {
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext('2d', {willReadFrequently: true});
    context.drawImage(svg.image, x, y, w, h);
    return {file, bytes: new Uint8Array(context.getImageData(0, 0, width, height).data.buffer)};
  });
}

function isSvg(name) {
  return /\.svg$/i.test(name);
}

// A chosen file as the core takes a picture; an SVG also keeps its drawable
// image (svg), which stays on the page.
async function pictureOf(file) {
  const picture = {name: file.name, bytes: new Uint8Array(await file.arrayBuffer())};
  if (!isSvg(file.name)) return {picture};
  const svg = await loadSvg(picture.bytes);
  picture.drawings = [{file: 'size', bytes: new TextEncoder().encode(`${svg.width} ${svg.height}`)}];
  picture.svg = svg;
  return {picture};
}

// favicon.ico's sizes that a picture of their own may be given for.
const SMALL_EDGES = [16, 32, 48];

function startWorker() {
  worker = new Worker('worker.js');
  worker.onmessage = ({data}) => {
    // The marks are for the benchmark (bench/web-run), and for anyone's profiler.
    if (data.ready) performance.mark('bqw-core-ready');
    else if (data.stage) say(`${data.stage}…`, true);
    else if (data.draw) drawFor(data.draw);
    else {
      busy = false;
      if (data.error !== undefined) showError(data.error, data.help);
      else show(data.set, data.zip, data.timing);
    }
  };
  worker.onerror = (event) => {
    busy = false;
    showError(event.message || 'The worker failed');
  };
}

function drawFor(wanted) {
  try {
    say('Drawing the SVG…', true);
    const drawings = {};
    for (const [role, list] of Object.entries(wanted)) drawings[role] = draw(current.svgs[role], list);
    worker.postMessage({drawings});
  } catch (e) {
    busy = false;
    showError(e.message);
  }
}

function optionsOf() {
  const options = {
    background: $('background').value,
    fit: $('fit').value,
    orient: $('orient').checked,
    linear: $('linear').checked,
    hrefPrefix: $('href-prefix').value,
  };
  if ($('name').value.trim() !== '') options.name = $('name').value;
  return options;
}

async function run() {
  const file = $('picture').files[0];
  if (!file) return;
  $('error').hidden = true;
  performance.mark('bqw-set-start');
  say('Reading the picture…', true);
  try {
    const main = await pictureOf(file);
    const options = optionsOf();
    // Each input's id is the option it gives.
    for (const key of ['small', 'dark']) {
      const chosen = $(key).files[0];
      if (chosen) options[key] = (await pictureOf(chosen)).picture;
    }
    for (const edge of SMALL_EDGES) {
      const chosen = $(`small-${edge}`).files[0];
      if (chosen) options.smallAt = {...options.smallAt, [edge]: (await pictureOf(chosen)).picture};
    }
    const pictures = picturesOf(main.picture, options);
    const svgs = {};
    for (const [role, picture] of pictures) if (picture.svg) svgs[role] = picture.svg;
    // A request still at work is given up for the new one.
    if (busy) {
      worker.terminate();
      startWorker();
    }
    busy = true;
    current = {svgs};
    // Handed over, not copied: the page keeps no picture's bytes, and the
    // drawn SVG stays here.
    for (const [, picture] of pictures) delete picture.svg;
    worker.postMessage({picture: main.picture, options}, pictures.map(([, picture]) => picture.bytes.buffer));
  } catch (e) {
    showError(e.message);
  }
}

function show(set, zip, timing) {
  for (const url of urls) URL.revokeObjectURL(url);
  urls = [];
  const files = Object.fromEntries(set.files.map((file) => [file.name, file]));
  const address = (name, type) => {
    const url = URL.createObjectURL(new Blob([files[name].bytes], {type}));
    urls.push(url);
    return url;
  };
  // A browser's tab takes icon.svg where there is one (check's picks).
  const tabFile = files['icon.svg'] ? 'icon.svg' : 'favicon.ico';
  const tab = address(tabFile, tabFile === 'icon.svg' ? 'image/svg+xml' : 'image/x-icon');
  $('tab-light').src = tab;
  $('tab-dark').src = tab;
  $('tab-file').textContent = tabFile;
  $('ios').src = address('apple-touch-icon.png', 'image/png');
  const mask = address('icon-mask.png', 'image/png');
  for (const image of document.querySelectorAll('.mask')) image.src = mask;
  const manifest = JSON.parse(new TextDecoder().decode(files['manifest.webmanifest'].bytes));
  for (const label of document.querySelectorAll('.site')) label.textContent = manifest.name;
  $('lines').textContent = set.lines;
  $('scaled').textContent = set.scaledUp
    .map((s) => `${s.picture} is ${s.width} x ${s.height} pixels: ${s.files.join(', ')} scaled up from it.`).join(' ');
  $('files').replaceChildren(...set.files.map((file) => {
    const item = document.createElement('li');
    item.textContent = `${file.name}: ${file.bytes.length} bytes`;
    return item;
  }));
  if (zipUrl) URL.revokeObjectURL(zipUrl);
  zipUrl = URL.createObjectURL(new Blob([zip], {type: 'application/zip'}));
  $('result').hidden = false;
  performance.mark('bqw-set-made', {detail: timing});
  say(`The set is made: ${set.files.length} files and the lines.`, false);
}

function download() {
  const link = document.createElement('a');
  link.href = zipUrl;
  link.download = 'favicon-set.zip';
  link.click();
}

async function copyLines() {
  try {
    await navigator.clipboard.writeText($('lines').textContent);
    say('The lines are copied.', false);
  } catch {
    // No clipboard (an insecure origin, a refusal): the lines are selected to copy by hand.
    getSelection().selectAllChildren($('lines'));
    say('The lines are selected: copy them with the keyboard.', false);
  }
}

function setUp() {
  startWorker();
  $('picture').addEventListener('change', run);
  for (const id of ['small', 'dark', ...SMALL_EDGES.map((edge) => `small-${edge}`)])
    $(id).addEventListener('change', run);
  let typing;
  form.addEventListener('input', (event) => {
    if (event.target.type === 'file') return;
    clearTimeout(typing);
    typing = setTimeout(run, 250);
  });
  form.addEventListener('submit', (event) => event.preventDefault());
  const drop = $('drop');
  drop.addEventListener('dragover', (event) => {
    event.preventDefault();
    drop.classList.add('over');
  });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', (event) => {
    event.preventDefault();
    drop.classList.remove('over');
    if (event.dataTransfer.files.length === 0) return;
    $('picture').files = event.dataTransfer.files;
    run();
  });
  $('download').addEventListener('click', download);
  $('copy').addEventListener('click', copyLines);
}

setUp();
