// Writes the bare program's static pages: node static_page.mjs DIST OUT SMALL_OUT
// As many bytes as the program's page loads before its first paint (index.html with the
// scripts and styles it names in DIST), as plain markup: the same dark body with one line of
// text, the rest an inert hidden block; SMALL_OUT is the same page without the block. Prints
// the size.
import { readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const [dist, out, smallOut] = process.argv.slice(2);
const index = readFileSync(join(dist, 'index.html'), 'utf8');
let size = Buffer.byteLength(index);
for (const [, ref] of index.matchAll(/(?:src|href)="\/?([^"]+\.(?:js|css))"/g))
  size += statSync(join(dist, ref)).size;

const head =
  '<!doctype html><html lang="en"><head><meta charset="UTF-8"><title>Bare</title>' +
  '<style>body{margin:0;background:#0a0f1d;color:#e8eef7;font-family:sans-serif}</style>' +
  '</head><body><div id="root"><p>Loading...</p></div><pre hidden>';
const tail = '</pre></body></html>';
const fill = Math.max(0, size - head.length - tail.length);
const line = 'static text of the bare page, inert and hidden: '.padEnd(99, '.') + '\n';
writeFileSync(out, head + line.repeat(Math.ceil(fill / line.length)).slice(0, fill) + tail);
writeFileSync(smallOut, head + tail);
console.log(size);
