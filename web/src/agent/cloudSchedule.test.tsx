// The Cloud Update Schedule: its texts, the stored choice, and the card sending the verb to every
// enrolled router at once, the cloud queue answered by a fetch the test holds open.
import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setIdTokenSource } from '../core/cloudAuth';
import { getItem, setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import { saveDevices, type DeviceRecord } from '../core/VehicleManager';
import { onWindowEvent } from '../core/windowEvents';
import { CloudUpdateScheduleCard, SENDING_TEXT } from './CloudUpdateScheduleCard';
import {
  intervalText,
  presetOptionText,
  CLOUD_SCHEDULE_PRESETS,
  scheduleChoice,
} from './cloudSchedule';

setupProfile();

const VID = 'v_sched0001';
const router = (id: string, enrolled: boolean): DeviceRecord => ({
  id,
  type: 'network_device',
  name: id,
  netAgentEnrolled: enrolled,
});

interface Held {
  body: { vid: string; deviceId: string; cmd: string };
  answer: (status: number, body: unknown) => void;
}

let held: Held[];

beforeEach(() => {
  held = [];
  setItem('lt_active_vehicle_id', VID);
  setIdTokenSource(() => 'id-token');
  vi.stubGlobal(
    'fetch',
    vi.fn(
      (_url: string, init: RequestInit) =>
        new Promise<Response>((resolve) => {
          held.push({
            body: JSON.parse(String(init.body)),
            answer: (status, body) => resolve(new Response(JSON.stringify(body), { status })),
          });
        }),
    ),
  );
});

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('schedule texts', () => {
  it('says each interval as the card does', () => {
    const cases: [number, string][] = [
      [30, 'Every 30 seconds'],
      [90, 'Every 2 minutes'],
      [60, 'Every 1 minute'],
      [3600, 'Every hour'],
      [1800, 'Every 30 minutes'],
    ];
    for (const [seconds, text] of cases) expect(intervalText(seconds)).toBe(text);
  });

  it('reads a missing or unknown choice as regular, and shows each preset without its lead-in', () => {
    for (const stored of [null, undefined, '', 'bogus', '900']) {
      expect(scheduleChoice(stored)).toBe('regular');
    }
    expect(scheduleChoice('constant')).toBe('constant');
    expect(CLOUD_SCHEDULE_PRESETS.map(presetOptionText)).toEqual([
      'Saver — every 30 minutes. Lightest on battery and cellular data.',
      'Regular — every 15 minutes.',
      'Often — every 5 minutes.',
      'Constant — every 30 seconds — the fastest the plan allows.',
    ]);
  });
});

describe('the schedule card', () => {
  const select = () => screen.getByLabelText('Update schedule') as HTMLSelectElement;

  it('stores saver, sends to both enrolled routers at once, and says one failed', async () => {
    saveDevices([router('tqm_net_a', true), router('tqm_net_b', true), router('tqm_net_c', false)]);
    const updates = vi.fn();
    const stop = onWindowEvent('settings_updated', updates);
    render(<CloudUpdateScheduleCard vid={VID} />);
    expect(screen.getByText('This vehicle: Every 15 minutes')).toBeTruthy();
    fireEvent.change(select(), { target: { value: 'saver' } });
    expect(getItem('lt_cloud_update_sec')).toBe('saver');
    expect(updates).toHaveBeenCalled();
    stop();
    await vi.waitFor(() => expect(held).toHaveLength(2));
    // Both calls are out before either is answered.
    expect(held.map((h) => h.body)).toEqual([
      { vid: VID, deviceId: 'tqm_net_a', cmd: 'interval_saver' },
      { vid: VID, deviceId: 'tqm_net_b', cmd: 'interval_saver' },
    ]);
    expect(screen.getByText(SENDING_TEXT)).toBeTruthy();
    expect(select().disabled).toBe(true);
    await act(async () => {
      held[1]?.answer(500, { error: 'down' });
      held[0]?.answer(200, { pending: 1 });
    });
    await screen.findByText(
      'Saved. 1 of 2 routers updated — the rest will pick it up on their next check-in.',
    );
    expect(screen.getByText('This vehicle: Every 30 minutes')).toBeTruthy();
  });

  it('says Saved. with no enrolled router and sends nothing; warns for a fast choice', async () => {
    saveDevices([router('tqm_net_a', false), { ...router('hub_x', true), hubRole: true }]);
    render(<CloudUpdateScheduleCard vid={VID} />);
    fireEvent.change(select(), { target: { value: 'constant' } });
    await screen.findByText('Saved.');
    expect(held).toEqual([]);
    expect(
      screen.getByText(
        'Faster updates use more cellular data and more battery on the devices that report.',
      ),
    ).toBeTruthy();
  });

  it('names one router or several when every call got through', async () => {
    for (const [routers, text] of [
      [
        [router('tqm_net_a', true)],
        'Saved, and sent to the router — it applies at the next check-in.',
      ],
      [
        [router('tqm_net_a', true), router('tqm_net_b', true), router('tqm_net_c', true)],
        'Saved, and sent to 3 routers — it applies at the next check-in.',
      ],
    ] as const) {
      held = [];
      saveDevices([...routers]);
      const view = render(<CloudUpdateScheduleCard vid={VID} />);
      fireEvent.change(select(), { target: { value: 'often' } });
      await vi.waitFor(() => expect(held).toHaveLength(routers.length));
      await act(async () => held.forEach((h) => h.answer(200, { pending: 1 })));
      await screen.findByText(text);
      view.unmount();
    }
  });

  it('shows a stored bogus choice as regular', () => {
    setItem('lt_cloud_update_sec', 'bogus');
    render(<CloudUpdateScheduleCard vid={VID} />);
    expect(select().value).toBe('regular');
  });

  it("keeps the selector disabled, with the reason, for a role that can't change settings", () => {
    setItem('lt_my_role', 'control');
    render(<CloudUpdateScheduleCard vid={VID} />);
    expect(select().disabled).toBe(true);
    expect(screen.getByText("Your role on this vehicle can't make this change.")).toBeTruthy();
  });
});
