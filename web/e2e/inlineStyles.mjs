// An esbuild plugin for the page scripts: a stylesheet a module imports (the map library's, the
// map's own) goes into the page as a <style> when the script runs, as the packed front end has
// it in its own stylesheet. The page's policy allows inline styles, not extra style files.
import { readFile } from 'node:fs/promises';

/** @returns {import('esbuild').Plugin} */
export function inlineStyles() {
  return {
    name: 'inline-styles',
    setup(build) {
      build.onLoad({ filter: /\.css$/ }, async (args) => {
        const css = await readFile(args.path, 'utf8');
        return {
          contents:
            `const style = document.createElement('style');\n` +
            `style.textContent = ${JSON.stringify(css)};\n` +
            `document.head.append(style);\n`,
          loader: 'js',
        };
      });
    },
  };
}
