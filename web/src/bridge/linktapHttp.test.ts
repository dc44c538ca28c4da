import { afterEach, describe, expect, it, vi } from 'vitest';
import { invokeNative, isNativeShell, listenNative, unifiedFetch } from './linktapHttp';
import { nativeErrorText } from './nativeErrors';
import type { ShellEvent } from './shell/ipc';
import { failWith, HANG, setupFakeShell } from './testing/fakeShell';
import { stubPageFetch } from './testing/pageFetch';

const shell = setupFakeShell({ ipc: false, flag: false });

const UNAVAILABLE = "The native shell's API is not available.";

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe('isNativeShell', () => {
  it.each([
    ['no window object', () => vi.stubGlobal('window', undefined), false],
    ['nothing installed', () => undefined, false],
    ['the IPC object alone', () => shell.installIpc(), true],
    ['the flag alone', () => shell.installFlag(), true],
    ['both', () => shell.install(), true],
  ])('%s', (_name, arrange, expected) => {
    arrange();
    expect(isNativeShell()).toBe(expected);
  });
});

describe('invokeNative', () => {
  it.each([
    ['nothing installed', () => undefined],
    ['the flag without an IPC object', () => shell.installFlag()],
  ])('with %s rejects at once and calls nothing', async (_name, arrange) => {
    arrange();
    const call = invokeNative('local_ipv4s');
    shell.installIpc(); // appearing afterwards changes nothing: the call was already refused
    const e = await call.catch((err: unknown) => err);
    expect(e).toBeInstanceOf(Error);
    expect((e as Error).message).toBe(UNAVAILABLE);
    expect(shell.calls).toEqual([]);
  });

  it('inside, passes the command and its camelCase arguments and resolves the value', async () => {
    shell.install().answer('lan_http_request', (args) => ({ echoed: args }));
    const value = await invokeNative('lan_http_request', { url: 'http://10.0.0.9/', timeoutMs: 0 });
    expect(value).toEqual({ echoed: { url: 'http://10.0.0.9/', timeoutMs: 0 } });
    expect(shell.calls).toEqual([
      { cmd: 'lan_http_request', args: '{"url":"http://10.0.0.9/","timeoutMs":0}' },
    ]);
  });

  it('a command failure arrives as the plain string; nativeErrorText reads it and an Error alike', async () => {
    shell.install().answer('get_location', failWith('location unavailable'));
    const e = await invokeNative('get_location').catch((err: unknown) => err);
    expect(e).toBe('location unavailable');
    expect(nativeErrorText(e)).toBe('location unavailable');
    expect(nativeErrorText(new Error('location unavailable'))).toBe('location unavailable');
    expect(nativeErrorText({ message: 'from another realm' })).toBe('from another realm');
    expect(nativeErrorText(42)).toBe('42');
  });

  it('command names are passed exactly', async () => {
    shell.install();
    await expect(invokeNative('Local_ipv4s')).rejects.toBe('unknown command: Local_ipv4s');
  });
});

describe('listenNative', () => {
  it('outside the shell resolves to a function that does nothing and subscribes nothing', async () => {
    const handler = vi.fn();
    const unlisten = await listenNative('flood-alarm', handler);
    expect(() => unlisten()).not.toThrow();
    shell.install();
    shell.emit('flood-alarm', null);
    expect(handler).not.toHaveBeenCalled();
    expect(shell.listenerCount('flood-alarm')).toBe(0);
  });

  it('inside, the handler gets the event object; unlisten stops delivery, twice is harmless', async () => {
    shell.install();
    const got: ShellEvent[] = [];
    const unlisten = await listenNative('nmea-data', (e) => got.push(e));
    const other = vi.fn();
    await listenNative('flood-alarm', other);

    shell.emit('nmea-data', { line: '$GPGGA,1' });
    expect(got).toEqual([{ event: 'nmea-data', id: 1, payload: { line: '$GPGGA,1' } }]);
    expect(other).not.toHaveBeenCalled();

    unlisten();
    unlisten();
    shell.emit('nmea-data', { line: '$GPGGA,2' });
    expect(got).toHaveLength(1);
    expect(shell.listenerCount('nmea-data')).toBe(0);
    expect(shell.listenerCount('flood-alarm')).toBe(1);
  });
});

describe('unifiedFetch', () => {
  const GATEWAY = 'http://192.168.1.50/api.shtml';

  it.each([
    [
      'POST with a JSON body',
      GATEWAY,
      { method: 'POST', body: '{"cmd":0}' },
      { ip: '192.168.1.50', payload: '{"cmd":0}' },
    ],
    [
      'a port stays in ip',
      'http://192.168.1.50:8080/x',
      { method: 'POST', body: 'a' },
      { ip: '192.168.1.50:8080', payload: 'a' },
    ],
    ['no body', GATEWAY, { method: 'POST' }, { ip: '192.168.1.50', payload: '' }],
    ['an empty body', GATEWAY, { method: 'POST', body: '' }, { ip: '192.168.1.50', payload: '' }],
    [
      'no path',
      'http://192.168.1.50',
      { method: 'POST', body: 'b' },
      { ip: '192.168.1.50', payload: 'b' },
    ],
  ])('%s goes to raw_linktap_post', async (_name, url, init, args) => {
    shell.install().answer('raw_linktap_post', '{"ret":0,"data":[1]}');
    const page = stubPageFetch();
    const res = await unifiedFetch(url, { ...init, headers: { 'X-Unused': '1' } });
    expect(shell.callsOf('raw_linktap_post')).toEqual([args]);
    expect(page).not.toHaveBeenCalled();
    expect(res.ok).toBe(true);
    expect(res.status).toBe(200);
    expect(await res.text()).toBe('{"ret":0,"data":[1]}');
    expect(await res.json()).toEqual({ ret: 0, data: [1] });
  });

  it.each([
    ['a lower-case method', GATEWAY, { method: 'post', body: '{}' }],
    ['GET', GATEWAY, { method: 'GET' }],
    ['no init', GATEWAY, undefined],
    ['an https URL with POST', 'https://cloud.test/api', { method: 'POST', body: '{}' }],
  ])('%s goes to the page fetch, its response unchanged', async (_name, url, init) => {
    shell.install();
    const response = new Response('page');
    const page = stubPageFetch(response);
    expect(await unifiedFetch(url, init)).toBe(response);
    expect(page).toHaveBeenCalledTimes(1);
    const [sentUrl, sentInit] = page.mock.calls[0] ?? [];
    expect(sentUrl).toBe(url);
    expect(sentInit).toMatchObject(init ?? {});
    expect(sentInit?.signal).toBeInstanceOf(AbortSignal);
    expect(shell.calls).toEqual([]);
  });

  it('outside the shell a POST to http goes to the page fetch', async () => {
    const page = stubPageFetch();
    await unifiedFetch(GATEWAY, { method: 'POST', body: '{}' });
    expect(page).toHaveBeenCalledTimes(1);
  });

  it('a raw_linktap_post failure rejects with its text unchanged', async () => {
    shell.install().answer('raw_linktap_post', failWith('raw_linktap_post is not built yet'));
    await expect(unifiedFetch(GATEWAY, { method: 'POST', body: '{}' })).rejects.toBe(
      'raw_linktap_post is not built yet',
    );
  });

  describe('the page fetch time-out', () => {
    it('a fetch still open after 5,000 ms is aborted', async () => {
      vi.useFakeTimers();
      const page = stubPageFetch(HANG);
      const pending = unifiedFetch('https://cloud.test/slow');
      const settled = vi.fn();
      pending.catch(settled);
      await vi.advanceTimersByTimeAsync(4999);
      expect(settled).not.toHaveBeenCalled();
      await vi.advanceTimersByTimeAsync(1);
      await expect(pending).rejects.toMatchObject({ name: 'TimeoutError' });
      expect(page.mock.calls[0]?.[1]?.signal?.aborted).toBe(true);
      expect(vi.getTimerCount()).toBe(0);
    });

    it.each([
      ['resolved', () => new Response('ok')],
      ['rejected', () => new TypeError('Load failed')],
    ])('a %s fetch leaves no timer', async (_name, reply) => {
      vi.useFakeTimers();
      stubPageFetch(reply);
      await unifiedFetch('https://cloud.test/a').catch(() => undefined);
      expect(vi.getTimerCount()).toBe(0);
    });

    it.each([
      ['with AbortSignal.any', true],
      ['without AbortSignal.any', false],
    ])('the caller’s own signal still aborts (%s)', async (_name, hasAny) => {
      if (!hasAny)
        vi.stubGlobal('AbortSignal', Object.assign(Object.create(AbortSignal), { any: undefined }));
      stubPageFetch(HANG);
      const controller = new AbortController();
      const pending = unifiedFetch('https://cloud.test/slow', { signal: controller.signal });
      controller.abort(new DOMException('view gone', 'AbortError'));
      await expect(pending).rejects.toMatchObject({ name: 'AbortError', message: 'view gone' });
    });

    it('an already aborted caller signal aborts at once', async () => {
      const page = stubPageFetch(HANG);
      await expect(
        unifiedFetch('https://cloud.test/a', { signal: AbortSignal.abort() }),
      ).rejects.toMatchObject({ name: 'AbortError' });
      expect(page).toHaveBeenCalledTimes(1);
    });
  });
});
