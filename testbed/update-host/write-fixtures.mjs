#!/usr/bin/env node
// write-fixtures.mjs DIR: the signature suite's fixtures, made by this host's signer with a
// throw-away pair whose secret half is dropped: public.key, package.bin and one signature file
// per case (the suite's table says what each must give).
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { newPair, signatureText } from './signer.mjs';

const dir = process.argv[2];
if (!dir) {
  console.error('usage: write-fixtures.mjs DIR');
  process.exit(2);
}
mkdirSync(dir, { recursive: true });
const pair = newPair();
const other = newPair();
const pkg = Buffer.from('#!/bin/sh\necho berthlark 1.1.0\n');
const comment = (v) => `timestamp:1797480000\tfile:berthlark-${v}\tversion:${v}`;
writeFileSync(join(dir, 'public.key'), pair.publicText);
writeFileSync(join(dir, 'package.bin'), pkg);
const sigs = {
  'good.sig': signatureText(pair, pkg, { trustedComment: comment('1.1.0') }),
  'legacy-Ed.sig': signatureText(pair, pkg, { trustedComment: comment('1.1.0'), prehash: false }),
  'wrong-key.sig': signatureText(other, pkg, { trustedComment: comment('1.1.0') }),
  'bad-global.sig': signatureText(pair, pkg, { trustedComment: comment('1.1.0'), badGlobal: true }),
  'comment-1.0.97.sig': signatureText(pair, pkg, { trustedComment: comment('1.0.97') }),
  'no-version.sig': signatureText(pair, pkg, {
    trustedComment: 'timestamp:1797480000\tfile:berthlark',
  }),
};
for (const [name, text] of Object.entries(sigs)) writeFileSync(join(dir, name), text);
