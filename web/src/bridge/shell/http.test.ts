import { describe, expect, it, vi } from 'vitest';
import { failWith, HANG, setupFakeShell } from '../testing/fakeShell';
import { fetch } from './http';
import { shellIpc } from './ipc';

const shell = setupFakeShell();

async function rejection(p: Promise<unknown>): Promise<unknown> {
  return p.then(
    () => {
      throw new Error('expected a rejection');
    },
    (e: unknown) => e,
  );
}

describe('shell http fetch', () => {
  it('sends method, headers, body and redirect, and reads status, headers and body', async () => {
    shell.http.route('https://cloud.test/echo', (req) => ({
      status: 201,
      statusText: 'Created',
      url: 'https://cloud.test/final',
      headers: [
        ['Content-Type', 'application/json'],
        ['X-Seen', req.init.method],
      ],
      body: '{"ok":true,"text":"ä"}',
    }));
    const res = await fetch('https://cloud.test/echo', {
      method: 'POST',
      headers: { 'X-One': '1', 'Content-Type': 'text/plain' },
      body: 'grüß',
      redirect: 'manual',
    });

    expect(shell.http.requests[0]?.init).toMatchObject({
      method: 'POST',
      headers: [
        ['X-One', '1'],
        ['Content-Type', 'text/plain'],
      ],
      body: 'grüß',
      redirect: 'manual',
    });
    expect(res).toMatchObject({
      ok: true,
      status: 201,
      statusText: 'Created',
      url: 'https://cloud.test/final',
    });
    expect(res.headers.get('content-type')).toBe('application/json');
    expect(res.headers.get('x-seen')).toBe('POST');
    // The body is read once and kept, so every reader gets it.
    expect(await res.json()).toEqual({ ok: true, text: 'ä' });
    expect(await res.text()).toBe('{"ok":true,"text":"ä"}');
    expect(shell.callsOf('plugin:http|fetch_read_body')).toHaveLength(2);
  });

  it.each([
    ['no init', undefined, { method: 'GET', headers: [] }],
    [
      'Headers object',
      { headers: new Headers({ Accept: 'a/b' }) },
      { headers: [['accept', 'a/b']] },
    ],
    [
      'header pairs',
      { headers: [['X-A', '1']] as [string, string][] },
      { headers: [['X-A', '1']] },
    ],
  ])('request form with %s', async (_name, init, expected) => {
    shell.http.route(() => true, { status: 204 });
    await fetch('https://cloud.test/a', init);
    const sent = shell.callsOf('plugin:http|fetch')[0];
    expect(sent).toMatchObject({ url: 'https://cloud.test/a', ...expected });
    expect(sent).not.toHaveProperty('body');
    expect(sent).not.toHaveProperty('redirect');
  });

  it.each([
    ['Uint8Array', new Uint8Array([0, 1, 2, 255])],
    ['ArrayBuffer', new Uint8Array([0, 1, 2, 255]).buffer],
    ['a view into a larger buffer', new Uint8Array([9, 0, 1, 2, 255, 9]).subarray(1, 5)],
  ])('binary body from %s arrives byte for byte', async (_name, body) => {
    shell.http.route(() => true, {});
    await fetch('https://cloud.test/bin', { method: 'PUT', body });
    expect([...(shell.http.requests[0]?.init.bodyBytes ?? [])]).toEqual([0, 1, 2, 255]);
  });

  it('streams a large body through several chunks', async () => {
    const big = new Uint8Array(200_000).map((_, i) => (i * 7) % 256);
    shell.http.route(() => true, { body: big, chunkSize: 64 * 1024 });
    const res = await fetch('https://cloud.test/big');
    const got = new Uint8Array(await res.arrayBuffer());
    expect(got.length).toBe(big.length);
    expect(got.every((b, i) => b === big[i])).toBe(true);
    // four chunks, then the end
    expect(shell.callsOf('plugin:http|fetch_read_body')).toHaveLength(5);
  });

  it.each([
    [
      'http URL',
      'http://127.0.0.1:9/',
      'plugin:http|fetch: URL outside the scope https://*/*: http://127.0.0.1:9/',
    ],
    [
      'no route',
      'https://nowhere.test/',
      'plugin:http|fetch_send: no fake route for https://nowhere.test/',
    ],
  ])('a %s rejects with the shell text itself', async (_name, url, text) => {
    expect(await rejection(fetch(url))).toBe(text);
  });

  it('a failing send rejects with its text', async () => {
    shell.http.route(
      () => true,
      failWith('plugin:http|fetch_send: SSL peer certificate was not OK'),
    );
    expect(await rejection(fetch('https://cloud.test/x'))).toBe(
      'plugin:http|fetch_send: SSL peer certificate was not OK',
    );
  });

  describe('abort', () => {
    it('an already aborted signal sends nothing', async () => {
      const e = await rejection(fetch('https://cloud.test/a', { signal: AbortSignal.abort() }));
      expect(e).toBeInstanceOf(DOMException);
      expect((e as DOMException).name).toBe('AbortError');
      expect(shell.calls).toEqual([]);
    });

    it('an abort while waiting for the head cancels the request', async () => {
      shell.http.route(() => true, HANG);
      const controller = new AbortController();
      const pending = fetch('https://cloud.test/silent', { signal: controller.signal });
      await vi.waitFor(() => expect(shell.callsOf('plugin:http|fetch_send')).toHaveLength(1));
      controller.abort();
      const e = await rejection(pending);
      expect((e as DOMException).name).toBe('AbortError');
      expect(shell.http.requests[0]?.cancelled).toBe(true);
      // The id is gone afterwards.
      await expect(shellIpc()?.invoke('plugin:http|fetch_read_body', { rid: 1 })).rejects.toBe(
        'plugin:http|fetch_read_body: unknown request 1',
      );
    });

    it('an abort before the id arrives cancels the request once it exists', async () => {
      let release: (rid: number) => void = () => undefined;
      shell.answer('plugin:http|fetch', () => new Promise<number>((r) => (release = r)));
      shell.answer('plugin:http|fetch_cancel', null);
      const controller = new AbortController();
      const pending = fetch('https://cloud.test/a', { signal: controller.signal });
      controller.abort();
      expect(((await rejection(pending)) as DOMException).name).toBe('AbortError');
      release(42);
      await vi.waitFor(() =>
        expect(shell.callsOf('plugin:http|fetch_cancel')).toEqual([{ rid: 42 }]),
      );
      expect(shell.callsOf('plugin:http|fetch_send')).toEqual([]);
    });

    it('an abort before the body is read cancels and reads nothing', async () => {
      shell.http.route(() => true, { body: 'x'.repeat(10) });
      const controller = new AbortController();
      const res = await fetch('https://cloud.test/a', { signal: controller.signal });
      controller.abort();
      expect(((await rejection(res.text())) as DOMException).name).toBe('AbortError');
      expect(shell.callsOf('plugin:http|fetch_cancel')).toEqual([{ rid: 1 }]);
      expect(shell.callsOf('plugin:http|fetch_read_body')).toEqual([]);
    });

    it('an abort while a chunk is on its way rejects the reader and cancels', async () => {
      shell.http.route(() => true, { body: 'x'.repeat(10) });
      shell.answer('plugin:http|fetch_read_body', () => new Promise(() => undefined));
      const controller = new AbortController();
      const res = await fetch('https://cloud.test/a', { signal: controller.signal });
      const reading = res.text();
      await vi.waitFor(() => expect(shell.callsOf('plugin:http|fetch_read_body')).toHaveLength(1));
      controller.abort();
      expect(((await rejection(reading)) as DOMException).name).toBe('AbortError');
      expect(shell.http.requests[0]?.cancelled).toBe(true);
    });

    it('an abort after the body is in changes nothing', async () => {
      shell.http.route(() => true, { body: 'done' });
      const controller = new AbortController();
      const res = await fetch('https://cloud.test/a', { signal: controller.signal });
      expect(await res.text()).toBe('done');
      controller.abort();
      expect(await res.text()).toBe('done');
      expect(shell.callsOf('plugin:http|fetch_cancel')).toEqual([]);
    });
  });
});
