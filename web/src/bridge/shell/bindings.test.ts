import { describe, expect, it } from 'vitest';
import { failWith, setupFakeShell } from '../testing/fakeShell';
import { SHELL_UNAVAILABLE_TEXT } from './ipc';
import { isPermissionGranted, requestPermission, sendNotification } from './notification';
import { open } from './opener';
import { arch } from './os';
import { exit, relaunch } from './process';

const shell = setupFakeShell();

describe('shell plug-in bindings', () => {
  it.each([
    [
      'open',
      () => open('https://example.test/a?b=c#d'),
      'plugin:opener|open',
      { path: 'https://example.test/a?b=c#d' },
      null,
      undefined,
    ],
    [
      'open with',
      () => open('mailto:crew@example.test', 'other'),
      'plugin:opener|open',
      { path: 'mailto:crew@example.test', with: 'other' },
      null,
      undefined,
    ],
    [
      'isPermissionGranted',
      isPermissionGranted,
      'plugin:notification|is_permission_granted',
      {},
      true,
      true,
    ],
    [
      'requestPermission',
      requestPermission,
      'plugin:notification|request_permission',
      {},
      'denied',
      'denied',
    ],
    [
      'sendNotification',
      () => sendNotification({ title: 'T', body: 'B <b>' }),
      'plugin:notification|notify',
      { title: 'T', body: 'B <b>' },
      null,
      undefined,
    ],
    ['arch', arch, 'plugin:os|arch', {}, 'x86_64', 'x86_64'],
    ['exit', () => exit(), 'plugin:process|exit', {}, null, undefined],
    ['exit 3', () => exit(3), 'plugin:process|exit', { code: 3 }, null, undefined],
    ['relaunch', relaunch, 'plugin:process|restart', {}, null, undefined],
  ])('%s', async (_name, call, cmd, args, answer, result) => {
    shell.answer(cmd, answer);
    await expect(call()).resolves.toEqual(result);
    expect(shell.calls).toEqual([{ cmd, args: JSON.stringify(args) }]);
  });

  it('a refusal arrives as the shell text itself', async () => {
    const text = 'plugin:opener|open: only http, https and mailto links can be opened';
    shell.answer('plugin:opener|open', failWith(text));
    await expect(open('file:///etc/passwd')).rejects.toBe(text);
  });

  it('without the IPC object every binding rejects and calls nothing', async () => {
    shell.reset().installFlag();
    for (const call of [() => open('https://a.test/'), arch, relaunch, isPermissionGranted]) {
      await expect(call()).rejects.toThrow(SHELL_UNAVAILABLE_TEXT);
    }
    expect(shell.calls).toEqual([]);
  });
});
