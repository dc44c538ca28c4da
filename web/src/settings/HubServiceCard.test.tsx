// The hub card over the real ping and status reads, the hub answering on the fake shell.
import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import { dispatchSettingsUpdated, onWindowEvent } from '../core/windowEvents';
import { HubServiceCard } from './HubServiceCard';
import { EMPTY_OK, NO_CONTENT, scriptHubLan, type ScriptedHubLan } from './testing/scriptedHubLan';

const { shell } = setupProfile();

const START = 'Start / Manage Hub Service';
const STOP = 'Stop / Manage Hub Service';

let hub: ScriptedHubLan;

const advance = (ms: number) =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });

const checks = () => hub.count('GET /api/hub/ping');

async function mount() {
  const view = render(<HubServiceCard />);
  await advance(0);
  return view;
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] });
  hub = scriptHubLan(shell);
  setItem('lt_active_vehicle_id', 'v_1');
  setItem('lt_hub_key_v_1', 'k-test');
});

afterEach(() => {
  vi.useRealTimers();
});

describe('the hub card', () => {
  it.each([
    ['the ping alone', true, undefined, STOP],
    ['the status alone', false, true, STOP],
    ['neither', false, false, START],
  ])('signed by %s', async (_, pinged, byStatus, text) => {
    hub.ping.registered = pinged;
    hub.status.registered = byStatus;
    await mount();
    expect(screen.getByRole('button', { name: text })).toBeVisible();
  });

  it.each([
    ['204', NO_CONTENT, true, STOP],
    ['an empty 200', EMPTY_OK, true, STOP],
    ['204', NO_CONTENT, false, START],
  ])(
    'a status answered with %s: the ping alone decides (signed %s)',
    async (_, answer, pinged, text) => {
      hub.statusAnswer = answer;
      hub.ping.registered = pinged;
      await mount();
      expect(screen.getByRole('button', { name: text })).toBeVisible();
      hub.ping.registered = !pinged;
      act(() => dispatchSettingsUpdated());
      await advance(0);
      expect(screen.getByRole('button', { name: pinged ? START : STOP })).toBeVisible();
    },
  );

  it('reads "Start" until both reads have ended', async () => {
    hub.ping.registered = true;
    const release = hub.hold('GET /api/hub/status');
    await mount();
    expect(hub.count('GET /api/hub/ping')).toBe(1);
    expect(screen.getByRole('button', { name: START })).toBeVisible();
    release();
    await advance(0);
    expect(screen.getByRole('button', { name: STOP })).toBeVisible();
  });

  it('settings_updated re-checks at once; every 30 s too; unmount stops it', async () => {
    const view = await mount();
    expect(screen.getByRole('button', { name: START })).toBeVisible();
    hub.ping.registered = true;
    act(() => dispatchSettingsUpdated());
    await advance(0);
    expect(screen.getByRole('button', { name: STOP })).toBeVisible();
    expect(checks()).toBe(2);
    await advance(30_000);
    expect(checks()).toBe(3);
    view.unmount();
    await advance(90_000);
    act(() => dispatchSettingsUpdated());
    expect(checks()).toBe(3);
  });

  it('the button asks for the hub view', async () => {
    const views: string[] = [];
    const off = onWindowEvent('navigate_view', (v) => views.push(v));
    await mount();
    fireEvent.click(screen.getByRole('button', { name: START }));
    off();
    expect(views).toEqual(['hub']);
  });
});
