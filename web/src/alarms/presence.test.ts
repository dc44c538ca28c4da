import { describe, expect, it, vi } from 'vitest';
import { onWindowEvent } from '../core/windowEvents';
import { throwingStorage } from '../test/storage';
import { getPresenceMode, setPresenceMode } from './presence';

describe('presence mode', () => {
  it.each([
    ['unattended', 'unattended'],
    [null, 'aboard'],
    ['', 'aboard'],
    ['away', 'aboard'],
    ['aboard', 'aboard'],
  ])('%j reads as %s', (stored, mode) => {
    localStorage.clear();
    if (stored !== null) localStorage.setItem('lt_presence_mode', stored);
    expect(getPresenceMode()).toBe(mode);
  });

  it('reads aboard from a storage that throws', () => {
    expect(getPresenceMode(throwingStorage)).toBe('aboard');
  });

  it('setPresenceMode stores the mode, then announces settings_updated', () => {
    const seen: (string | null)[] = [];
    const off = onWindowEvent('settings_updated', () =>
      seen.push(localStorage.getItem('lt_presence_mode')),
    );
    try {
      setPresenceMode('unattended');
      setPresenceMode('aboard');
      expect(seen).toEqual(['unattended', 'aboard']);
    } finally {
      off();
    }
  });

  it('announces nothing when the mode could not be stored', () => {
    const listener = vi.fn();
    const off = onWindowEvent('settings_updated', listener);
    try {
      expect(() => setPresenceMode('unattended', throwingStorage)).toThrow();
      expect(listener).not.toHaveBeenCalled();
    } finally {
      off();
    }
  });
});
