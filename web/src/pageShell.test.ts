import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { runInNewContext } from 'node:vm';
import { describe, expect, it, vi } from 'vitest';
import { MANIFEST_FIELDS } from './test/manifestFields';

const webDir = join(import.meta.dirname, '..');
const read = (path: string) => readFileSync(join(webDir, path), 'utf8');

function parsedShell(): Document {
  return new DOMParser().parseFromString(read('index.html'), 'text/html');
}

describe('page shell', () => {
  it('carries the window settings, one root element and the module script', () => {
    const doc = parsedShell();
    const attr = (selector: string, name: string) =>
      doc.querySelector(selector)?.getAttribute(name);
    expect(doc.documentElement.lang).toBe('en');
    expect(attr('meta[charset]', 'charset')).toBe('UTF-8');
    expect(attr('meta[name=viewport]', 'content')).toBe(
      'width=device-width, initial-scale=1.0, viewport-fit=cover, maximum-scale=1.0, user-scalable=no',
    );
    expect(attr('meta[name=theme-color]', 'content')).toBe('#f4f7f5');
    expect(doc.title).toBe('Berthlark');
    expect(attr('link[rel=icon]', 'type')).toBe('image/jpeg');
    expect(
      new URL(attr('link[rel=icon]', 'href') ?? '', 'berthlark://localhost/index.html').href,
    ).toBe('berthlark://localhost/app_icon.jpg');
    expect(attr('link[rel=manifest]', 'href')).toBe('/manifest.webmanifest');
    expect(doc.querySelectorAll('#root')).toHaveLength(1);
    const scripts = [...doc.querySelectorAll('script')];
    expect(scripts.map((s) => [s.type, s.getAttribute('src'), s.textContent])).toEqual([
      ['module', '/src/main.tsx', ''],
    ]);
  });

  it("holds the app's loading text in the root, so it paints before the scripts have run", () => {
    const root = parsedShell().getElementById('root');
    expect(root?.textContent?.trim()).toBe('Loading...');
  });

  it('has one inline style, without a nonce, that darkens the body and drops its margin', () => {
    const styles = [...parsedShell().querySelectorAll('style')];
    expect(styles).toHaveLength(1);
    const [style] = styles as [HTMLStyleElement];
    // A nonce would make the web view ignore 'unsafe-inline' for every other style.
    expect(style.getAttributeNames()).toEqual([]);
    const css = style.textContent?.replace(/\s+/g, ' ') ?? '';
    expect(css).toMatch(/body \{[^}]*margin: 0;/);
    expect(css).toMatch(/body \{[^}]*background: #0a0f1d;/);
  });
});

describe('web manifest', () => {
  it('holds exactly the app fields', () => {
    expect(JSON.parse(read('public/manifest.webmanifest'))).toEqual(MANIFEST_FIELDS);
  });
});

describe('app icon', () => {
  it('is a small baseline JPEG', () => {
    const icon = readFileSync(join(webDir, 'public/app_icon.jpg'));
    expect([...icon.subarray(0, 3)]).toEqual([0xff, 0xd8, 0xff]);
    expect([...icon.subarray(-2)]).toEqual([0xff, 0xd9]);
    expect(icon.includes(Buffer.from([0xff, 0xc0]))).toBe(true);
    expect(icon.length).toBeLessThan(4096);
  });
});

describe('removal worker', () => {
  type Listener = (event: { waitUntil?: (p: Promise<unknown>) => void }) => void;

  function loadWorker(options: { unregisterFails?: boolean } = {}) {
    const listeners = new Map<string, Listener>();
    const calls: string[] = [];
    const clients = [
      {
        url: 'https://app.test/?view=crew',
        navigate: vi.fn((u: string) => calls.push(`nav ${u}`)),
      },
      { url: 'https://app.test/other', navigate: vi.fn((u: string) => calls.push(`nav ${u}`)) },
    ];
    const cacheNames = ['static-v1', 'runtime'];
    const self = {
      addEventListener: (type: string, fn: Listener) => listeners.set(type, fn),
      skipWaiting: vi.fn(() => calls.push('skipWaiting')),
      registration: {
        unregister: vi.fn(async () => {
          calls.push('unregister');
          if (options.unregisterFails) throw new Error('gone');
          return true;
        }),
      },
      clients: {
        matchAll: vi.fn(async (query: unknown) => {
          calls.push(`matchAll ${JSON.stringify(query)}`);
          return clients;
        }),
      },
    };
    const caches = {
      keys: vi.fn(async () => [...cacheNames]),
      delete: vi.fn(async (name: string) => {
        calls.push(`delete ${name}`);
        cacheNames.splice(cacheNames.indexOf(name), 1);
        return true;
      }),
    };
    runInNewContext(read('public/sw.js'), { self, caches });
    return { listeners, calls, cacheNames, self };
  }

  async function activate(listeners: Map<string, Listener>) {
    let pending: Promise<unknown> | undefined;
    listeners.get('activate')?.({ waitUntil: (p) => (pending = p) });
    expect(pending).toBeDefined();
    return pending;
  }

  it('takes over on install, then unregisters, reloads its windows and deletes every cache', async () => {
    const { listeners, calls, cacheNames } = loadWorker();
    listeners.get('install')?.({});
    expect(calls).toEqual(['skipWaiting']);
    await activate(listeners);
    expect(calls).toEqual([
      'skipWaiting',
      'unregister',
      'matchAll {"type":"window"}',
      'nav https://app.test/?view=crew',
      'nav https://app.test/other',
      'delete static-v1',
      'delete runtime',
    ]);
    expect(cacheNames).toEqual([]);
  });

  it('a failed unregistration fails the activation without touching windows', async () => {
    const { listeners, calls } = loadWorker({ unregisterFails: true });
    await expect(activate(listeners)).rejects.toThrow('gone');
    expect(calls).toEqual(['unregister']);
  });
});
