import { afterEach, describe, expect, it, vi } from 'vitest';
import { routedFetch, type RoutedFetchInit } from './nativeFetch';
import { failWith, HANG, setupFakeShell } from './testing/fakeShell';
import { stubPageFetch } from './testing/pageFetch';

const shell = setupFakeShell();

afterEach(() => {
  vi.useRealTimers();
});

function lanAnswer(status: number, headers: Record<string, string> = {}, body = '') {
  shell.answer('lan_http_request', { status, body, headers });
}

describe('routedFetch over lan_http_request', () => {
  it.each<[string, string, RoutedFetchInit | undefined, object]>([
    [
      'no init',
      'HTTP://10.0.0.9/rpc',
      undefined,
      { url: 'HTTP://10.0.0.9/rpc', method: 'GET', headers: null, body: null, timeoutMs: null },
    ],
    ['an empty method', 'http://10.0.0.9/', { method: '' }, { method: 'GET' }],
    [
      'an empty body',
      'http://10.0.0.9/',
      { method: 'POST', body: '' },
      { method: 'POST', body: '' },
    ],
    ['a null body', 'http://10.0.0.9/', { body: null }, { body: null }],
    ['timeoutMs 0', 'http://10.0.0.9/', { timeoutMs: 0 }, { timeoutMs: 0 }],
    ['timeoutMs null', 'http://10.0.0.9/', { timeoutMs: null }, { timeoutMs: null }],
    [
      'a headers object',
      'Http://10.0.0.9/',
      { headers: { 'Content-Type': 'application/json', 'X-B': 'b' } },
      { headers: { 'Content-Type': 'application/json', 'X-B': 'b' } },
    ],
  ])('%s', async (_name, url, init, args) => {
    lanAnswer(200);
    const page = stubPageFetch();
    await routedFetch(url, init);
    expect(shell.callsOf('lan_http_request')).toEqual([expect.objectContaining(args)]);
    expect(page).not.toHaveBeenCalled();
  });

  it('sends exactly the five arguments, nulls included', async () => {
    lanAnswer(200);
    await routedFetch('http://10.0.0.9/');
    expect(shell.calls[0]?.args).toBe(
      '{"url":"http://10.0.0.9/","method":"GET","headers":null,"body":null,"timeoutMs":null}',
    );
  });

  it('a 401 is a result, and getHeader ignores letter case', async () => {
    lanAnswer(401, { 'www-authenticate': 'Digest realm="x"' }, 'denied');
    const res = await routedFetch('http://10.0.0.9/auth');
    expect(res.ok).toBe(false);
    expect(res.status).toBe(401);
    expect(res.getHeader('WWW-Authenticate')).toBe('Digest realm="x"');
    expect(res.getHeader('www-AUTHENTICATE')).toBe('Digest realm="x"');
    expect(res.getHeader('x-none')).toBeNull();
    expect(await res.text()).toBe('denied');
  });

  it.each([
    [199, false],
    [200, true],
    [204, true],
    [299, true],
    [302, false],
    [500, false],
  ])('status %i gives ok %s', async (status, ok) => {
    lanAnswer(status);
    expect((await routedFetch('http://10.0.0.9/')).ok).toBe(ok);
  });

  it('text() and json() can be called more than once', async () => {
    lanAnswer(200, {}, '{"a":[1]}');
    const res = await routedFetch('http://10.0.0.9/');
    expect(await res.json()).toEqual({ a: [1] });
    expect(await res.json()).toEqual({ a: [1] });
    expect(await res.text()).toBe('{"a":[1]}');
    expect(await res.text()).toBe('{"a":[1]}');
  });

  it('a command error rejects with its text unchanged', async () => {
    const text = '8.8.8.8 is not a LAN address — refusing to dial';
    shell.answer('lan_http_request', failWith(text));
    await expect(routedFetch('http://8.8.8.8/')).rejects.toBe(text);
  });
});

describe('routedFetch over the shell https fetch', () => {
  it('passes init to the plug-in and reads the answer', async () => {
    shell.http.route('https://cloud.test/a', {
      status: 200,
      headers: { 'Content-Type': 'application/json' },
      body: '{"ok":1}',
    });
    const page = stubPageFetch();
    const res = await routedFetch('https://cloud.test/a', {
      method: 'PUT',
      headers: { 'X-A': '1' },
      body: 'hi',
      redirect: 'error',
    });
    expect(shell.http.requests[0]?.init).toMatchObject({
      method: 'PUT',
      headers: [['X-A', '1']],
      body: 'hi',
      redirect: 'error',
    });
    expect(page).not.toHaveBeenCalled();
    expect(res.ok).toBe(true);
    expect(res.status).toBe(200);
    expect(res.getHeader('content-TYPE')).toBe('application/json');
    expect(res.getHeader('x-none')).toBeNull();
    expect(await res.json()).toEqual({ ok: 1 });
    expect(await res.text()).toBe('{"ok":1}');
  });

  it('a non-https scheme goes to the plug-in, which refuses it', async () => {
    await expect(routedFetch('ftp://10.0.0.9/x')).rejects.toBe(
      'plugin:http|fetch: URL outside the scope https://*/*: ftp://10.0.0.9/x',
    );
    expect(shell.callsOf('lan_http_request')).toEqual([]);
  });

  it('timeoutMs 200 aborts the request after 200 ms', async () => {
    vi.useFakeTimers();
    shell.http.route(() => true, HANG);
    const pending = routedFetch('https://cloud.test/silent', { timeoutMs: 200 });
    const settled = vi.fn();
    pending.catch(settled);
    await vi.advanceTimersByTimeAsync(199);
    expect(settled).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    await expect(pending).rejects.toMatchObject({ name: 'AbortError' });
    expect(shell.http.requests[0]?.cancelled).toBe(true);
    expect(vi.getTimerCount()).toBe(0);
  });

  it.each([
    ['the time-out', 200, null],
    ['the caller', 50, 50],
  ])('with a caller signal as well, %s aborts it', async (_name, at, callerAt) => {
    vi.useFakeTimers();
    shell.http.route(() => true, HANG);
    const controller = new AbortController();
    if (callerAt !== null) setTimeout(() => controller.abort(), callerAt);
    const pending = routedFetch('https://cloud.test/silent', {
      timeoutMs: 200,
      signal: controller.signal,
    });
    const settled = vi.fn();
    pending.catch(settled);
    await vi.advanceTimersByTimeAsync(at - 1);
    expect(settled).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    await expect(pending).rejects.toMatchObject({ name: 'AbortError' });
    expect(shell.http.requests[0]?.cancelled).toBe(true);
  });

  it('without timeoutMs the caller signal alone aborts it', async () => {
    shell.http.route(() => true, HANG);
    const controller = new AbortController();
    const pending = routedFetch('https://cloud.test/silent', { signal: controller.signal });
    await vi.waitFor(() => expect(shell.callsOf('plugin:http|fetch_send')).toHaveLength(1));
    controller.abort();
    await expect(pending).rejects.toMatchObject({ name: 'AbortError' });
  });

  it('the time-out also covers the body, and stops once the body is in', async () => {
    vi.useFakeTimers();
    shell.http.route(() => true, { body: 'abc' });
    const res = await routedFetch('https://cloud.test/a', { timeoutMs: 200 });
    expect(vi.getTimerCount()).toBe(1);
    expect(await res.text()).toBe('abc');
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe('routedFetch through the page fetch', () => {
  it.each([
    ['the flag without an IPC object', () => shell.reset().installFlag()],
    ['outside the shell', () => shell.reset()],
  ])('%s: an http URL goes to the page fetch with getHeader added', async (_name, arrange) => {
    arrange();
    const page = stubPageFetch(() => new Response('{}', { headers: { 'X-Thing': 'v' } }));
    const init = { method: 'POST', body: '{}', timeoutMs: 5 };
    const res = await routedFetch('http://10.0.0.9/rpc', init);
    expect(page).toHaveBeenCalledWith('http://10.0.0.9/rpc', init);
    expect(res.getHeader('x-thing')).toBe('v');
    expect(res.getHeader('x-none')).toBeNull();
    expect(await res.json()).toEqual({});
    expect(shell.calls).toEqual([]);
  });

  it("keeps a response's own getHeader", async () => {
    shell.reset();
    const own = () => 'own';
    const response = Object.assign(new Response(''), { getHeader: own });
    stubPageFetch(response);
    const res = await routedFetch('https://cloud.test/a');
    expect(res).toBe(response);
    expect(res.getHeader).toBe(own);
  });
});
