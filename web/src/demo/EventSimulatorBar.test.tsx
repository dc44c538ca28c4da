// The simulator bar over the real event log and profile, on a faked clock.
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { readDeviceLog } from '../alarms/eventLog';
import { getItem, setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import { onWindowEvent } from '../core/windowEvents';
import { EventSimulatorBar, LAST_ACTION_MS, SIM_BAR_TITLE } from './EventSimulatorBar';
import { SIM_EVENTS, TONE_COLOURS } from './simEvents';

setupProfile();
const START = Date.UTC(2026, 2, 1, 14, 0, 0);

beforeEach(() => vi.useFakeTimers({ now: START }));
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

const bar = () => screen.getByRole('region', { name: 'Event simulator' });
const click = (name: string) => fireEvent.click(within(bar()).getByRole('button', { name }));
const lastLine = () => bar().querySelector('.event-sim-last')?.textContent ?? null;
const wait = (ms: number) => act(() => void vi.advanceTimersByTime(ms));

describe('the last action', () => {
  it('"▶ <label>" shows for 1.8 s after a button', () => {
    render(<EventSimulatorBar />);
    expect(within(bar()).getByText(SIM_BAR_TITLE)).toBeTruthy();
    expect(lastLine()).toBeNull();
    click('🚨 Flood alarm');
    expect(lastLine()).toBe('▶ Flood alarm');
    expect(readDeviceLog('demo-flood')).toEqual([expect.objectContaining({ ts: START })]);
    wait(1_799);
    expect(lastLine()).toBe('▶ Flood alarm');
    wait(1);
    expect(lastLine()).toBeNull();
  });

  it('a second action 1 s later holds its line until 1.8 s after it', () => {
    render(<EventSimulatorBar />);
    click('🚨 Flood alarm');
    wait(1_000);
    click('⚡ Fire all');
    expect(lastLine()).toBe('▶ All events');
    wait(1_000);
    expect(lastLine()).toBe('▶ All events');
    wait(799);
    expect(lastLine()).toBe('▶ All events');
    wait(1);
    expect(lastLine()).toBeNull();
  });

  it('unmounting clears the pending timer', () => {
    const view = render(<EventSimulatorBar />);
    const set = vi.spyOn(globalThis, 'setTimeout');
    click('🧊 Freeze warning');
    const i = set.mock.calls.findIndex((c) => c[1] === LAST_ACTION_MS);
    const timer = set.mock.results[i]?.value as unknown;
    expect(timer).toBeDefined();
    const clear = vi.spyOn(globalThis, 'clearTimeout');
    view.unmount();
    expect(clear).toHaveBeenCalledWith(timer);
  });
});

describe('the buttons', () => {
  it('"↺ Reset" announces a settings change and keeps the logged entries', () => {
    render(<EventSimulatorBar />);
    click('⚡ Fire all');
    expect(readDeviceLog('demo-valve')).toEqual([
      expect.objectContaining({ ts: START + 6, type: 'info' }),
    ]);
    const before = JSON.stringify(localStorage);
    let updates = 0;
    const stop = onWindowEvent('settings_updated', () => (updates += 1));
    click('↺ Reset');
    stop();
    expect(updates).toBe(1);
    expect(lastLine()).toBe('▶ Reset');
    expect(JSON.stringify(localStorage)).toBe(before);
  });

  it('each event’s button: its icon and label, the message as title, the tone’s colour, in its group', () => {
    render(<EventSimulatorBar />);
    for (const e of SIM_EVENTS) {
      const group = within(bar()).getByRole('group', { name: e.group });
      const button = within(group).getByRole('button', { name: `${e.icon} ${e.label}` });
      expect(button.title).toBe(e.message);
      expect(button.style.color).toBe(hexToRgb(TONE_COLOURS[e.tone]));
    }
    expect(
      within(bar())
        .getAllByRole('group')
        .map((g) => g.firstChild?.textContent),
    ).toEqual(['💧 Water', '🔋 Power', '🚨 Flood', '🌡️ Climate']);
  });
});

describe('collapsing', () => {
  it('"Hide ▴" stores "1"; after a reload only the first line shows, with "Show ▾"', () => {
    const view = render(<EventSimulatorBar />);
    click('Hide ▴');
    expect(getItem('lt_sim_collapsed')).toBe('1');
    expect(within(bar()).queryAllByRole('group')).toEqual([]);
    view.unmount();

    render(<EventSimulatorBar />);
    expect(within(bar()).queryAllByRole('group')).toEqual([]);
    expect(
      within(bar())
        .getAllByRole('button')
        .map((b) => b.textContent),
    ).toEqual(['⚡ Fire all', '↺ Reset', 'Show ▾']);
    click('Show ▾');
    expect(getItem('lt_sim_collapsed')).toBe('0');
    expect(within(bar()).getAllByRole('group')).toHaveLength(4);
  });

  it('"0" or nothing stored: expanded', () => {
    setItem('lt_sim_collapsed', '0');
    render(<EventSimulatorBar />);
    expect(within(bar()).getAllByRole('group')).toHaveLength(4);
    expect(within(bar()).getByRole('button', { name: 'Hide ▴' })).toBeTruthy();
  });
});

function hexToRgb(hex: string): string {
  const n = Number.parseInt(hex.slice(1), 16);
  return `rgb(${(n >> 16) & 255}, ${(n >> 8) & 255}, ${n & 255})`;
}
