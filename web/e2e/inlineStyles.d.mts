import type { Plugin } from 'esbuild';

export function inlineStyles(): Plugin;
