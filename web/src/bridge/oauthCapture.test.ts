import { describe, expect, it, vi } from 'vitest';
import { cancel, onRedirect, start } from './oauthCapture';
import { failWith, setupFakeShell } from './testing/fakeShell';

const shell = setupFakeShell();

describe('oauthCapture', () => {
  it('start and cancel call the plug-in with its argument shapes', async () => {
    shell.answers({ 'plugin:oauth|start': 14205, 'plugin:oauth|cancel': null });
    await expect(start({ ports: [14205], response: 'Done <b>' })).resolves.toBe(14205);
    await expect(cancel(14205)).resolves.toBeUndefined();
    expect(shell.calls).toEqual([
      { cmd: 'plugin:oauth|start', args: '{"config":{"ports":[14205],"response":"Done <b>"}}' },
      { cmd: 'plugin:oauth|cancel', args: '{"port":14205}' },
    ]);
  });

  it('a port that is taken rejects with the shell’s text', async () => {
    const text = 'Could not listen on 127.0.0.1:14205: Address already in use';
    shell.answer('plugin:oauth|start', failWith(text));
    await expect(start({ ports: [14205], response: '' })).rejects.toBe(text);
  });

  it('onRedirect hears the redirect addresses until unsubscribed', async () => {
    const heard = vi.fn();
    const stop = await onRedirect(heard);
    shell.emit('oauth://url', 'http://127.0.0.1:14205/#id_token=a.b.');
    shell.emit('oauth://url', 42);
    stop();
    shell.emit('oauth://url', 'http://127.0.0.1:14205/#late');
    expect(heard.mock.calls).toEqual([['http://127.0.0.1:14205/#id_token=a.b.']]);
    expect(shell.listenerCount('oauth://url')).toBe(0);
  });
});
