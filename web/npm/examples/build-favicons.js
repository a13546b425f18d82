#!/usr/bin/env node
// A site build's step: the favicon set of a logo into the site's public
// folder, and the lines for the head of its pages on standard output.
//
//   node build-favicons.js logo.png public/ [--name "My Site"] [--background "#1a2b3c"]
//
// In a project that depends on the package: require('brightquillwerk').
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const {parseArgs} = require('node:util');
const {makeFaviconSet, writeFaviconSet, FaviconSetError} = require('..');

async function main() {
  const {values, positionals} = parseArgs({
    allowPositionals: true,
    options: {name: {type: 'string'}, background: {type: 'string'}, fit: {type: 'string'}},
  });
  if (positionals.length !== 2) {
    console.error('usage: build-favicons.js PICTURE FOLDER [--name TEXT] [--background #RRGGBB] [--fit contain|squeeze|cover]');
    return 2;
  }
  const [picture, folder] = positionals;
  try {
    const set = await makeFaviconSet(fs.readFileSync(picture), {fileName: path.basename(picture), ...values});
    await writeFaviconSet(set, folder);
    process.stdout.write(set.lines);
    return 0;
  } catch (e) {
    if (!(e instanceof FaviconSetError)) throw e;
    for (const line of [e.message, ...e.help]) console.error(`build-favicons: ${line}`);
    return 1;
  }
}

main().then((status) => { process.exitCode = status; });
