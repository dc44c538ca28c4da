// The LinkTap start-up step has run when the app first renders.
import { act } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';

const seenAtFirstRender = vi.hoisted(() => [] as (string | null)[]);
vi.mock('./AppRoot', async () => {
  const storage = await import('../core/profileStorage');
  return {
    AppRoot: () => {
      seenAtFirstRender.push(storage.getItem('lt_is_local_polling'));
      return null;
    },
  };
});

setupProfile();

const valve = () => ({ id: 'v', type: 'linktap_valve' });

describe('the root render', () => {
  afterEach(() => {
    act(() => window.__berthlarkRoot?.unmount());
    delete window.__berthlarkRoot;
  });

  it('has turned local polling on before the app first renders', async () => {
    setItem('lt_gateway_ip', '192.168.1.40');
    setItem('lt_devices', JSON.stringify([valve()]));
    const { startApp } = await import('./startup');
    const container = document.createElement('div');
    act(() => {
      startApp(container);
    });
    expect(seenAtFirstRender[0]).toBe('true');
  });
});
