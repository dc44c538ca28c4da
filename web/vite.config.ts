import type { Plugin } from 'vite';
import { configDefaults, defineConfig } from 'vitest/config';
import { webFontsStylesheet } from './src/bridge/deployment';

// The deployment names the web-font service (or none, so local and test runs use the fallback
// fonts and contact no font host); its stylesheet link goes into the page shell here.
export function webFonts(href: string | null): Plugin {
  return {
    name: 'berthlark-web-fonts',
    transformIndexHtml: () =>
      href ? [{ tag: 'link', attrs: { rel: 'stylesheet', href }, injectTo: 'head' }] : [],
  };
}

// The shell serves dist/ from its own scheme under a policy that allows only hashed script
// files, so the build must emit module scripts as files and never inline one.
export default defineConfig({
  base: '/',
  plugins: [webFonts(webFontsStylesheet)],
  esbuild: {
    jsx: 'automatic',
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
  },
  server: {
    host: 'localhost',
    port: 5173,
    strictPort: true,
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    // Suites against the cloud stand-ins run with vitest.cloud.config.ts while they are up.
    exclude: [...configDefaults.exclude, 'src/**/*.cloud.test.{ts,tsx}'],
    setupFiles: ['src/test/setup.ts'],
  },
});
