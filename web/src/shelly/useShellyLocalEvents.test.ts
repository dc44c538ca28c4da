import { renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { failWith, setupFakeShell } from '../bridge/testing/fakeShell';
import { removeItem, setItem } from '../core/profileStorage';
import { dispatchSettingsUpdated } from '../core/windowEvents';
import { useShellyLocalEvents } from './useShellyLocalEvents';

const shell = setupFakeShell();

function keyCalls(): string[] {
  return shell.calls
    .filter((c) => c.cmd === 'set_listener_key')
    .map((c) => (JSON.parse(c.args) as { key: string }).key);
}

const settle = () => new Promise((r) => setTimeout(r, 0));

describe('listener key upkeep', () => {
  it('hands the stored secret over on mount and again only when it changes', async () => {
    shell.answer('set_listener_key', null);
    setItem('sh_webhook_secret', 'first');
    const hook = renderHook(() => useShellyLocalEvents());
    await settle();
    expect(keyCalls()).toEqual(['first']);

    dispatchSettingsUpdated({ syncingCloud: false });
    await settle();
    expect(keyCalls()).toEqual(['first']);

    setItem('sh_webhook_secret', 'second');
    dispatchSettingsUpdated({ syncingCloud: true });
    await settle();
    expect(keyCalls()).toEqual(['first', 'second']);

    // A vehicle switch removes the secret: the listener is cleared.
    removeItem('sh_webhook_secret');
    dispatchSettingsUpdated({ syncingCloud: true });
    await settle();
    expect(keyCalls()).toEqual(['first', 'second', '']);

    hook.unmount();
    setItem('sh_webhook_secret', 'after');
    dispatchSettingsUpdated({ syncingCloud: false });
    await settle();
    expect(keyCalls()).toHaveLength(3);
  });

  it('tries a rejected hand-over again at the next settings_updated', async () => {
    let fail = true;
    shell.answer('set_listener_key', () => (fail ? failWith('busy') : null));
    setItem('sh_webhook_secret', 's3');
    renderHook(() => useShellyLocalEvents());
    await settle();
    fail = false;
    dispatchSettingsUpdated({ syncingCloud: false });
    await settle();
    dispatchSettingsUpdated({ syncingCloud: false });
    await settle();
    expect(keyCalls()).toEqual(['s3', 's3']);
  });

  it('does nothing outside the desktop shell', async () => {
    shell.uninstall();
    setItem('sh_webhook_secret', 's3');
    renderHook(() => useShellyLocalEvents());
    dispatchSettingsUpdated({ syncingCloud: false });
    await settle();
    expect(shell.calls).toEqual([]);
  });
});
