// @vitest-environment node
// The build's config loads the bundler, which needs Node's own globals rather than jsdom's.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { webFonts } from '../vite.config';
import { deploymentName, webFontsStylesheet } from './bridge/deployment';

const read = (path: string) => readFileSync(join(import.meta.dirname, '..', path), 'utf8');

describe('web fonts', () => {
  it('links the web-font stylesheet only when the deployment names one', () => {
    const deployment = JSON.parse(read(`../config/${deploymentName}.json`)) as {
      web_fonts: { stylesheet: string } | null;
    };
    expect(webFontsStylesheet).toBe(deployment.web_fonts?.stylesheet ?? null);
    const tags = (href: string | null) =>
      (webFonts(href).transformIndexHtml as unknown as () => unknown[])();
    expect(tags(null)).toEqual([]);
    expect(tags('https://fonts.example/css2?family=Outfit')).toEqual([
      {
        tag: 'link',
        attrs: { rel: 'stylesheet', href: 'https://fonts.example/css2?family=Outfit' },
        injectTo: 'head',
      },
    ]);
  });
});
