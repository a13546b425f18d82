// The package's set against the command's: for the same picture and options,
// `brightquillwerk-cli set` writes the same files, byte for byte, prints the
// same lines, and fails with the same message.
//
// BQW_CLI names the command and BQW_CORPUS the test pictures (tests/data/corpus);
// web/test/run sets both. Without BQW_CLI the comparisons are skipped, and say so.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const {execFileSync, spawnSync} = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {makeFaviconSet, writeFaviconSet, FaviconSetError, LINES_FILE} = require('..');
const {decodePng} = require('./png.js');

const cli = process.env.BQW_CLI;
const corpus = process.env.BQW_CORPUS || path.join(__dirname, '../../../tests/data/corpus');
const needsCli = cli ? {} : {skip: 'BQW_CLI does not name brightquillwerk-cli'};

function scratch(t) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'bqw-npm-'));
  t.after(() => fs.rmSync(folder, {recursive: true, force: true}));
  return folder;
}

// The command's options for the package's.
function cliArguments(options) {
  const args = [];
  if (options.name !== undefined) args.push('--name', options.name);

  if (options.background !== undefined) args.push('--background', options.background);
  if (options.fit !== undefined) args.push('--fit', options.fit);
  if (options.orient === false) args.push('--orient', 'none');
  if (options.linear) args.push('--linear');
  if (options.hrefPrefix !== undefined) args.push('--href-prefix', options.hrefPrefix);
  return args;
}

// The further pictures of a case, {small, smallAt: {16: ...}, dark}, each a
// corpus path, as [folder, option of the command, option of the package].
function extraPictures(extra) {
  const pictures = [];
  if (extra.small) pictures.push(['small', extra.small, (p) => ['--small', p], (given, p) => { given.small = p; }]);
  for (const [edge, picture] of Object.entries(extra.smallAt || {}))
    pictures.push([`small-${edge}`, picture, (p) => ['--small', `${edge}=${p}`],
                   (given, p) => { given.smallAt = {...given.smallAt, [edge]: p}; }]);
  if (extra.dark) pictures.push(['dark', extra.dark, (p) => ['--dark', p], (given, p) => { given.dark = p; }]);
  return pictures;
}

// The command's set of the corpus picture (and the further pictures), run
// from a folder holding copies under their own names, as the package gets them.
function commandSet(t, picture, options, extra) {
  const folder = scratch(t);
  fs.copyFileSync(path.join(corpus, picture), path.join(folder, path.basename(picture)));
  const args = ['set', ...cliArguments(options)];
  for (const [sub, given, option] of extraPictures(extra)) {
    fs.mkdirSync(path.join(folder, sub));
    fs.copyFileSync(path.join(corpus, given), path.join(folder, sub, path.basename(given)));
    args.push(...option(path.join(sub, path.basename(given))));
  }
  const run = spawnSync(cli, [...args, path.basename(picture), 'set'], {cwd: folder, encoding: 'utf8'});
  const out = path.join(folder, 'set');
  const files = run.status === 0 ? fs.readdirSync(out).sort() : [];
  return {status: run.status, lines: run.stdout, stderr: run.stderr,
          files: Object.fromEntries(files.map((name) => [name, fs.readFileSync(path.join(out, name))]))};
}

function packageSet(picture, options, extra) {
  const given = {...options, fileName: path.basename(picture)};
  for (const [, file, , option] of extraPictures(extra))
    option(given, {fileName: path.basename(file), bytes: fs.readFileSync(path.join(corpus, file))});
  return makeFaviconSet(fs.readFileSync(path.join(corpus, picture)), given);
}

// How far the PNGs of two sets may lie apart, in any channel of any pixel;
// null: not at all.
async function assertSameSet(t, picture, options = {}, extra = {}, within = null) {
  const expected = commandSet(t, picture, options, extra);
  assert.equal(expected.status, 0, expected.stderr);
  const set = await packageSet(picture, options, extra);
  assert.deepEqual(set.files.map((f) => f.name).sort(), Object.keys(expected.files));
  for (const file of set.files) {
    const theirs = expected.files[file.name];
    if (within === null || !file.name.endsWith('.png')) {
      // An .ico of 32-bit images keeps its length whatever the pixels.
      if (within !== null && file.name.endsWith('.ico')) assert.equal(file.bytes.length, theirs.length);
      else assert.ok(Buffer.from(file.bytes).equals(theirs), `${picture}: ${file.name} differs`);
      continue;
    }
    const ours = decodePng(file.bytes), command = decodePng(theirs);
    assert.deepEqual([ours.width, ours.height, ours.channels], [command.width, command.height, command.channels]);
    const furthest = ours.pixels.reduce((most, v, i) => Math.max(most, Math.abs(v - command.pixels[i])), 0);
    assert.ok(furthest <= within, `${picture}: ${file.name} lies ${furthest} apart`);
  }
  assert.equal(set.lines, expected.lines);
  // What the command says of the files scaled up, on standard error.
  for (const scaled of set.scaledUp)
    assert.match(expected.stderr, new RegExp(`${scaled.picture} is ${scaled.width} x ${scaled.height} pixels: `));
  if (set.scaledUp.length === 0) assert.equal(expected.stderr, '');
}

// Pictures of every kind and decoder path: palette, grey, 16-bit and alpha
// PNGs; plain and RLE bitmaps; JPEGs that the set decodes scaled down, through
// libjpeg's integer inverse DCT, whose output is the same with SIMD (the
// native build) and without (WebAssembly); and JPEGs of a single component
// or CMYK, whose float DCT gives the same bytes here as well.
const PICTURES = [
  'png/basn6a08.png', 'png/basn3p08.png', 'png/basn0g16.png', 'png/basn4a16.png', 'png/basn2c08.png',
  'bmp/hopper.bmp', 'bmp/hopper_rle8.bmp', 'bmp/shira_bird8.bmp',
  'jpeg/junk_jpeg_header.jpg', 'jpeg/hopper_gray.jpg', 'jpeg/pil_sample_cmyk.jpg',
];
// Colour JPEGs too small to be decoded scaled down: at full size the set uses
// libjpeg's float inverse DCT, whose SIMD code rounds otherwise than its C
// code. Their pixels lie at most this far from the command's.
const FULL_SIZE_JPEGS = ['jpeg/testorig.jpg', 'jpeg/hopper.jpg', 'jpeg/flower.jpg', 'jpeg/flower2.jpg',
                         'jpeg/testimgari.jpg', 'jpeg/pil_sample_rgb.jpg'];
const FLOAT_DCT_DISTANCE = 3;

test('the set equals the command\'s', needsCli, async (t) => {
  for (const picture of PICTURES) await t.test(picture, (t) => assertSameSet(t, picture));
});

test('a JPEG decoded at full size lies within the float DCT\'s rounding of the command\'s set', needsCli, async (t) => {
  for (const picture of FULL_SIZE_JPEGS)
    await t.test(picture, (t) => assertSameSet(t, picture, {}, {}, FLOAT_DCT_DISTANCE));
});

test('the options give the command\'s set', needsCli, async (t) => {
  const cases = [
    ['jpeg/junk_jpeg_header.jpg', {name: 'My "Site" <&>', background: '#1A2b3c', hrefPrefix: '/static'}],
    ['png/basn2c08.png', {fit: 'cover', orient: false}],
    ['jpeg/flower.jpg', {fit: 'cover', orient: false}, {}, FLOAT_DCT_DISTANCE],
    ['png/basn6a08.png', {fit: 'squeeze', linear: true, hrefPrefix: ''}],
    ['bmp/hopper.bmp', {}, {small: 'png/basn6a08.png'}],
    // The same name for the picture and the small picture.
    ['png/basn6a08.png', {}, {small: 'png/basn6a08.png'}],
    // A picture for one size (32 x 32, used pixel for pixel), beside one for the others, and alone.
    ['bmp/hopper.bmp', {}, {small: 'png/basn2c08.png', smallAt: {32: 'png/basn6a08.png'}}],
    ['bmp/hopper_rle8.bmp', {}, {smallAt: {32: 'png/basn3p08.png'}}],
    // A dark picture: icon.svg of two raster pictures.
    ['png/basn6a08.png', {}, {dark: 'png/basn3p08.png'}],
  ];
  for (const [picture, options, extra, within] of cases)
    await t.test(`${picture} ${JSON.stringify(options)} ${JSON.stringify(extra || {})}`,
                 (t) => assertSameSet(t, picture, options, extra, within ?? null));
});

test('a broken picture fails with the command\'s message', needsCli, async (t) => {
  const folder = scratch(t);
  const broken = {
    'truncated.png': fs.readFileSync(path.join(corpus, 'png/basn6a08.png')).subarray(0, 100),
    'not-a-jpeg.jpg': fs.readFileSync(path.join(corpus, 'png/basn6a08.png')),
    'empty.bmp': new Uint8Array(0),
    'short.png': new Uint8Array([0x89, 0x50]),
    'picture.gif': new Uint8Array([0x47, 0x49, 0x46, 0x38]),
    'l2rgb_read.bmp': fs.readFileSync(path.join(corpus, 'bmp/l2rgb_read.bmp')),
    'icon.ico': fs.readFileSync(path.join(corpus, 'ico/hopper.ico')),
    // A header that claims 2^31 x 2^31 pixels: refused before any row is read.
    'bomb.bmp': Buffer.from('424d3600000000000000360000002800000000000080000000800100180000000000000000000000000000000000000000000000', 'hex'),
    'truncated_jpeg.jpg': fs.readFileSync(path.join(corpus, 'jpeg/truncated_jpeg.jpg')),
  };
  for (const [name, bytes] of Object.entries(broken)) {
    await t.test(name, async () => {
      fs.writeFileSync(path.join(folder, name), bytes);
      const run = spawnSync(cli, ['set', name, 'set'], {cwd: folder, encoding: 'utf8'});
      if (run.status === 0) {
        // A picture that the command takes (libjpeg mends some damage): so does the package.
        const set = await makeFaviconSet(bytes, {fileName: name});
        assert.equal(set.lines, run.stdout);
        return;
      }
      const said = run.stderr.trimEnd().split('\n').map((line) => line.replace(/^brightquillwerk-cli: /, ''));
      await assert.rejects(makeFaviconSet(bytes, {fileName: name}), (e) => {
        assert.ok(e instanceof FaviconSetError);
        assert.deepEqual([e.message, ...e.help], said);
        return true;
      });
    });
  }
});

test('a broken further picture fails with the command\'s message, naming the picture', needsCli, async (t) => {
  const folder = scratch(t);
  const broken = path.join(folder, 'broken.png');
  fs.writeFileSync(broken, fs.readFileSync(path.join(corpus, 'png/basn6a08.png')).subarray(0, 100));
  // extraPictures takes corpus paths: a path from the corpus to the scratch file.
  const given = path.relative(corpus, broken);
  for (const extra of [{small: given}, {smallAt: {32: given}}, {dark: given}]) {
    await t.test(JSON.stringify(Object.keys(extra)), async (t) => {
      const expected = commandSet(t, 'png/basn2c08.png', {}, extra);
      assert.equal(expected.status, 1);
      const said = expected.stderr.trimEnd().split('\n').map((line) => line.replace(/^brightquillwerk-cli: /, ''));
      assert.match(said.at(-1), /^\(of the .*: .*broken\.png\)$/);
      await assert.rejects(packageSet('png/basn2c08.png', {}, extra), (e) => {
        assert.ok(e instanceof FaviconSetError);
        assert.deepEqual([e.message, ...e.help], said);
        return true;
      });
    });
  }
});

test('an SVG is refused: it is drawn by a browser\'s canvas', async () => {
  const svg = new TextEncoder().encode('<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"/>');
  await assert.rejects(makeFaviconSet(svg, {fileName: 'logo.svg'}), /^FaviconSetError: SVG error: .*canvas/);
});

test('options outside their values are refused before any work', async () => {
  const bytes = fs.readFileSync(path.join(corpus, 'png/basn6a08.png'));
  const cases = [
    [{fileName: 'a.png', background: 'red'}, /background takes a colour as #rrggbb, not 'red'/],
    [{fileName: 'a.png', fit: 'stretch'}, /fit takes squeeze, contain or cover, not 'stretch'/],
    [{fileName: 'a.png', size: 16}, /unknown option 'size'/],
    [{fileName: 'a.png', smallAt: {24: {fileName: 'b.png', bytes}}}, /smallAt takes a size of favicon.ico, 16, 32 or 48, not '24'/],
    [{}, /fileName must name the picture/],
  ];
  for (const [options, message] of cases) await assert.rejects(makeFaviconSet(bytes, options), message);
  await assert.rejects(makeFaviconSet('not bytes', {fileName: 'a.png'}), /bytes a Uint8Array/);
});

// The command has no options for these yet: the manifest shows them.
test('the short name, the theme colour and the start address go into the manifest', async () => {
  const set = await makeFaviconSet(fs.readFileSync(path.join(corpus, 'png/basn2c08.png')),
                                   {fileName: 'logo.png', shortName: 'Short', themeColour: '#102030', startUrl: '/app/'});
  const manifest = JSON.parse(new TextDecoder().decode(set.files.find((f) => f.name === 'manifest.webmanifest').bytes));
  assert.equal(manifest.short_name, 'Short');
  assert.equal(manifest.theme_color, '#102030');
  assert.equal(manifest.start_url, '/app/');
});

test('writeFaviconSet writes the files and the lines', async (t) => {
  const set = await makeFaviconSet(fs.readFileSync(path.join(corpus, 'png/basn6a08.png')), {fileName: 'logo.png'});
  const folder = path.join(scratch(t), 'public');
  await writeFaviconSet(set, folder);
  assert.deepEqual(fs.readdirSync(folder).sort(), [...set.files.map((f) => f.name), LINES_FILE].sort());
  assert.equal(fs.readFileSync(path.join(folder, LINES_FILE), 'utf8'), set.lines);
});

test('the example script writes a set', async (t) => {
  const folder = scratch(t);
  const picture = path.join(corpus, 'jpeg/hopper.jpg');
  const output = execFileSync(process.execPath, [path.join(__dirname, '../examples/build-favicons.js'), picture,
                                                 path.join(folder, 'public')], {encoding: 'utf8'});
  assert.match(output, /<link rel="manifest" href="\/manifest.webmanifest">/);
  assert.ok(fs.existsSync(path.join(folder, 'public', 'favicon.ico')));
});
