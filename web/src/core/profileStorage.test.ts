import { beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import {
  clearSecrets,
  flushSecretWrites,
  loadSecrets,
  resetSecretStore,
  secretStoreState,
} from '../bridge/secretStore';
import { failWith, setupFakeShell } from '../bridge/testing/fakeShell';
import { getItem, keys, legacySecretCopies, removeItem, setItem } from './profileStorage';
import { isSecretKey } from './secretKeys';

const shell = setupFakeShell();
let warn: MockInstance<typeof console.warn>;

beforeEach(() => {
  localStorage.clear();
  resetSecretStore();
  warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
  return () => warn.mockRestore();
});

/** A new page run: the cache is rebuilt from the store and plain storage. */
async function newPageRun(): Promise<void> {
  resetSecretStore();
  await loadSecrets(legacySecretCopies);
}

function warnings(): string[] {
  return warn.mock.calls.map((c) => c.map(String).join(' '));
}

const CRED = 'net_cred_tqm_net_aabbccddeeff';
const CRED_VALUE = '{"user":"root","password":"p@ss \\"q\\"\\nü"}';

describe('secret keys', () => {
  it.each([
    ['sh_local_password', true],
    ['sh_local_password_vid', true],
    ['sh_webhook_secret', true],
    ['sh_auth_key', true],
    ['lt_router_backups', true],
    ['sh_wifi_v_a1b2c3d4e', true],
    ['lt_hub_key_v_a1b2c3d4e', true],
    ['lt_hublite_key_v_a1b2c3d4e_tqm_net_aabbccddeeff', true],
    [CRED, true],
    ['gps_cred_tqm_gps_a1b2c3d4e', true],
    ['gps_credentials', false],
    ['sh_local_password_old', false],
    ['lt_router_backups_meta', false],
    ['sh_wifi', false],
    ['lt_hub_host', false],
    ['sh_server', false],
    ['lt_devices', false],
  ])('%s is a secret: %s', (key, secret) => {
    expect(isSecretKey(key)).toBe(secret);
  });
});

describe('the local profile', () => {
  it('a secret write goes to the store only, a plain one to local storage only', async () => {
    await newPageRun();
    setItem('sh_webhook_secret', 'whs_0123456789');
    setItem('lt_unit', 'metric');
    await flushSecretWrites();
    expect(localStorage.getItem('sh_webhook_secret')).toBeNull();
    expect(localStorage.getItem('lt_unit')).toBe('metric');
    expect(shell.callsOf('plugin:secrets|set')).toEqual([
      { key: 'sh_webhook_secret', value: 'whs_0123456789' },
    ]);
    expect(shell.calls.map((c) => c.cmd)).toEqual(['plugin:secrets|get_all', 'plugin:secrets|set']);
    expect(getItem('sh_webhook_secret')).toBe('whs_0123456789');
  });

  it('a new page run serves the stored secret before mount and lists it', async () => {
    shell.secrets.items.set('sh_webhook_secret', 'whs_0123456789');
    localStorage.setItem('lt_unit', 'metric');
    expect(getItem('sh_webhook_secret')).toBeNull();
    await newPageRun();
    expect(secretStoreState()).toEqual({ status: 'ready' });
    expect(getItem('sh_webhook_secret')).toBe('whs_0123456789');
    expect(keys().sort()).toEqual(['lt_unit', 'sh_webhook_secret']);
    expect(shell.callsOf('plugin:secrets|get_all')).toHaveLength(1);
  });

  it('removeItem of a secret removes it from the store; an absent one sends nothing', async () => {
    shell.secrets.items.set('sh_auth_key', 'ak');
    await newPageRun();
    removeItem('sh_auth_key');
    removeItem('sh_wifi_v_none');
    await flushSecretWrites();
    expect(getItem('sh_auth_key')).toBeNull();
    expect(shell.secrets.items.has('sh_auth_key')).toBe(false);
    expect(shell.callsOf('plugin:secrets|remove')).toEqual([{ key: 'sh_auth_key' }]);
  });

  it('rewriting the value a secret already has sends nothing', async () => {
    shell.secrets.items.set('sh_auth_key', 'ak');
    await newPageRun();
    setItem('sh_auth_key', 'ak');
    await flushSecretWrites();
    expect(shell.callsOf('plugin:secrets|set')).toEqual([]);
  });
});

describe('moving plain copies', () => {
  it('moves a plain copy unchanged, over the stored value, then removes it', async () => {
    localStorage.setItem(CRED, CRED_VALUE);
    shell.secrets.items.set(CRED, 'older');
    await newPageRun();
    expect(shell.secrets.items.get(CRED)).toBe(CRED_VALUE);
    expect(localStorage.getItem(CRED)).toBeNull();
    expect(getItem(CRED)).toBe(CRED_VALUE);
    // Nothing is moved twice.
    await newPageRun();
    expect(shell.callsOf('plugin:secrets|set')).toHaveLength(1);
  });

  it('keeps the plain copy when the store refuses the write, and moves it next run', async () => {
    localStorage.setItem(CRED, CRED_VALUE);
    shell.secrets.failNextSet(CRED, 'Secret store unavailable: write refused');
    await newPageRun();
    expect(localStorage.getItem(CRED)).toBe(CRED_VALUE);
    expect(getItem(CRED)).toBe(CRED_VALUE);
    expect(warnings()).toEqual([
      `Secret store write failed for ${CRED}: Secret store unavailable: write refused`,
    ]);
    await newPageRun();
    expect(localStorage.getItem(CRED)).toBeNull();
    expect(shell.secrets.items.get(CRED)).toBe(CRED_VALUE);
  });
});

describe('an unavailable store', () => {
  it('warns once, keeps secrets in memory for the run and never writes them in the clear', async () => {
    shell.secrets.unavailable('Secret store unavailable: no Secret Service on the session bus');
    localStorage.setItem('sh_auth_key', 'legacy-key');
    localStorage.setItem('sh_local_password', 'legacy-pw');
    await newPageRun();
    expect(warnings()).toEqual([
      'Secret store unavailable: no Secret Service on the session bus. Secrets are kept for this session only.',
    ]);
    expect(secretStoreState()).toEqual({
      status: 'unavailable',
      reason: 'no Secret Service on the session bus',
    });
    // Plain copies are served and stay until a later run can move them.
    expect(getItem('sh_auth_key')).toBe('legacy-key');
    expect(localStorage.getItem('sh_auth_key')).toBe('legacy-key');
    setItem('sh_webhook_secret', 'whs_1');
    setItem('sh_local_password', 'legacy-pw');
    setItem('sh_auth_key', 'new-key');
    expect(getItem('sh_webhook_secret')).toBe('whs_1');
    expect(getItem('sh_auth_key')).toBe('new-key');
    // A changed value makes the plain copy stale; an unchanged one keeps it.
    expect(localStorage.getItem('sh_auth_key')).toBeNull();
    expect(localStorage.getItem('sh_local_password')).toBe('legacy-pw');
    expect(localStorage.getItem('sh_webhook_secret')).toBeNull();
    await flushSecretWrites();
    expect(shell.calls.map((c) => c.cmd)).toEqual(['plugin:secrets|get_all']);
    expect(keys().sort()).toEqual(['sh_auth_key', 'sh_local_password', 'sh_webhook_secret']);
  });

  it('outside the shell the cache is memory-only and calls nothing', async () => {
    shell.reset();
    await newPageRun();
    setItem('sh_webhook_secret', 'whs_1');
    expect(getItem('sh_webhook_secret')).toBe('whs_1');
    expect(localStorage.length).toBe(0);
    expect(secretStoreState().status).toBe('unavailable');
    expect(shell.calls).toEqual([]);
    expect(warnings()).toEqual([]);
  });
});

describe('write-through', () => {
  it('lands the writes of one key in the order they were made', async () => {
    await newPageRun();
    const landed: string[] = [];
    let slower = 12;
    const slowly =
      (apply: (a: Record<string, unknown>) => void) => async (a: Record<string, unknown>) => {
        // Earlier calls answer later: only ordering by the cache keeps them in sequence.
        await new Promise((r) => setTimeout(r, (slower -= 2)));
        apply(a);
        landed.push(`${String(a.key)}=${String(a.value ?? '-')}`);
        return null;
      };
    shell.answer(
      'plugin:secrets|set',
      slowly((a) => shell.secrets.items.set(String(a.key), String(a.value))),
    );
    shell.answer(
      'plugin:secrets|remove',
      slowly((a) => shell.secrets.items.delete(String(a.key))),
    );
    setItem('sh_auth_key', 'v1');
    setItem('sh_auth_key', 'v2');
    removeItem('sh_auth_key');
    setItem('sh_auth_key', 'v3');
    setItem('sh_auth_key', 'v4');
    expect(getItem('sh_auth_key')).toBe('v4');
    await flushSecretWrites();
    expect(landed).toEqual([
      'sh_auth_key=v1',
      'sh_auth_key=v2',
      'sh_auth_key=-',
      'sh_auth_key=v3',
      'sh_auth_key=v4',
    ]);
    expect(shell.secrets.items.get('sh_auth_key')).toBe('v4');
  });

  it('a refused write keeps the value, warns with the key only, and the next write retries', async () => {
    await newPageRun();
    shell.secrets.failNextSet('sh_wifi_v_a1b2c3d4e', 'Secret store unavailable: locked');
    const value = '{"ssid":"BoatNetwork","password":"hunter2-secret","savedAt":1}';
    setItem('sh_wifi_v_a1b2c3d4e', value);
    await flushSecretWrites();
    expect(getItem('sh_wifi_v_a1b2c3d4e')).toBe(value);
    expect(warnings()).toEqual([
      'Secret store write failed for sh_wifi_v_a1b2c3d4e: Secret store unavailable: locked',
    ]);
    expect(warnings().join('\n')).not.toContain('hunter2');
    expect(localStorage.length).toBe(0);
    // The same value again is not a no-op while the store lacks it.
    setItem('sh_wifi_v_a1b2c3d4e', value);
    await flushSecretWrites();
    expect(shell.secrets.items.get('sh_wifi_v_a1b2c3d4e')).toBe(value);
  });

  it('clearSecrets empties the cache and the store after the writes made before it', async () => {
    shell.secrets.items.set('lt_hub_key_v_a', 'hk');
    await newPageRun();
    let open = () => {};
    const gate = new Promise<void>((resolve) => (open = resolve));
    shell.answer('plugin:secrets|set', async (a: Record<string, unknown>) => {
      await gate;
      shell.secrets.items.set(String(a.key), String(a.value));
      return null;
    });
    setItem('sh_auth_key', 'before-clear');
    const cleared = clearSecrets();
    setItem('sh_webhook_secret', 'after-clear');
    expect(getItem('lt_hub_key_v_a')).toBeNull();
    expect(getItem('sh_auth_key')).toBeNull();
    expect(getItem('sh_webhook_secret')).toBe('after-clear');
    await new Promise((r) => setTimeout(r, 5));
    // The clear waits for the write before it; the write after it waits for the clear.
    expect(shell.calls.map((c) => c.cmd)).toEqual(['plugin:secrets|get_all', 'plugin:secrets|set']);
    open();
    await cleared;
    await flushSecretWrites();
    expect(shell.calls.map((c) => c.cmd)).toEqual([
      'plugin:secrets|get_all',
      'plugin:secrets|set',
      'plugin:secrets|clear',
      'plugin:secrets|set',
    ]);
    expect(Object.fromEntries(shell.secrets.items)).toEqual({ sh_webhook_secret: 'after-clear' });
  });

  it('a failed get_all answer shape counts as unavailable', async () => {
    shell.answer('plugin:secrets|get_all', ['not', 'a', 'map']);
    await newPageRun();
    expect(secretStoreState().status).toBe('unavailable');
    expect(warnings()).toHaveLength(1);
    shell.answer('plugin:secrets|get_all', failWith('Secret store unavailable: x'));
    await newPageRun();
    expect(secretStoreState()).toEqual({ status: 'unavailable', reason: 'x' });
  });
});
