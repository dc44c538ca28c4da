import { describe, expect, it } from 'vitest';
import { shellFlag, shellIpc } from '../shell/ipc';
import { fakeShell, failWith } from './fakeShell';

const ipc = shellIpc;

describe('fake shell', () => {
  it.each([
    ['ipc only', { ipc: true, flag: false }, true, false],
    ['flag only', { ipc: false, flag: true }, false, true],
    ['both', {}, true, true],
  ])('installs %s', (_name, options, hasIpc, hasFlag) => {
    fakeShell.install(options);
    expect(ipc() !== undefined).toBe(hasIpc);
    expect(shellFlag()).toBe(hasFlag);
    if (hasIpc) expect(Object.isFrozen(ipc())).toBe(true);
  });

  it('answers from its table: a value, a failure, a function of the arguments', async () => {
    fakeShell.install().answers({
      value: { a: 1 },
      failure: failWith('no such device'),
      fn: (args: { readonly [k: string]: unknown }) => ({ twice: Number(args.n) * 2 }),
      thrower: () => {
        throw 'thrown text';
      },
      asyncFailure: async () => failWith('later'),
    });
    await expect(ipc()?.invoke('value')).resolves.toEqual({ a: 1 });
    await expect(ipc()?.invoke('failure')).rejects.toBe('no such device');
    await expect(ipc()?.invoke('fn', { n: 4 })).resolves.toEqual({ twice: 8 });
    await expect(ipc()?.invoke('thrower')).rejects.toBe('thrown text');
    await expect(ipc()?.invoke('asyncFailure')).rejects.toBe('later');
    await expect(ipc()?.invoke('missing')).rejects.toBe('unknown command: missing');
  });

  it('records calls in order with their arguments as JSON text, as the channel carries them', async () => {
    const seen: unknown[] = [];
    fakeShell.install().answer('echo', (args: unknown) => {
      seen.push(args);
      return { when: new Date(0), gone: undefined };
    });
    const reply = await ipc()?.invoke('echo', { keep: null, drop: undefined, n: 1 });
    await ipc()?.invoke('echo');
    expect(fakeShell.calls).toEqual([
      { cmd: 'echo', args: '{"keep":null,"n":1}' },
      { cmd: 'echo', args: '{}' },
    ]);
    expect(seen).toEqual([{ keep: null, n: 1 }, {}]);
    expect(reply).toEqual({ when: '1970-01-01T00:00:00.000Z' });
  });

  it('emits events to the listeners of that event only', async () => {
    fakeShell.install();
    const got: unknown[] = [];
    await ipc()?.listen('a', (e) => got.push(e));
    await ipc()?.listen('b', (e) => got.push(e));
    fakeShell.emit('a', { v: 1 });
    expect(got).toEqual([{ event: 'a', id: 1, payload: { v: 1 } }]);
  });

  it('leaves something behind for the next test', async () => {
    fakeShell.install().answer('x', 1);
    fakeShell.http.route(() => true, {});
    await ipc()?.listen('a', () => undefined);
    await ipc()?.invoke('x');
    await ipc()?.invoke('plugin:http|fetch', {
      url: 'https://a.test/',
      method: 'GET',
      headers: [],
    });
    expect(fakeShell.http.requests).toHaveLength(1);
  });

  it('has reset itself since the last test', () => {
    expect(ipc()).toBeUndefined();
    expect('__BERTHLARK_SHELL__' in window).toBe(false);
    expect('__BERTHLARK_IPC__' in window).toBe(false);
    expect(fakeShell.calls).toEqual([]);
    expect(fakeShell.listenerCount('a')).toBe(0);
    expect(fakeShell.http.requests).toEqual([]);
    fakeShell.install();
    return expect(ipc()?.invoke('x')).rejects.toBe('unknown command: x');
  });
});
