// The flood shut-off on the hub road: the hub stand-in runs in this process on free loopback
// ports and owns the valves, and lan_http_request runs as the real native command
// (berthlark-ipc). Signed out with the hub key seeded, so no cloud is involved.
import { act } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { LoggedRequest } from 'testbed/hub/client';
import { setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import { seedHubKey, setupHubStandIn } from '../hub/testing/hubStandIn';
import { answerLanHttpNatively } from '../hub/testing/nativeLanHttp';
import { installFakeAudio } from '../test/fakeAudio';
import { answerNotifications, NOTIFY } from '../test/fakeNotifications';
import { mountValveSide, type MountedSide } from './testing/valveSide';

const { shell } = setupProfile();
const audio = installFakeAudio();

const VID = 'v_1';
const VALVE = '7E3F1A2B004B1201';
const OTHER_VALVE = '7E3F1A2B004B1202';
const FLOOD_TEXT = 'Flood Sensor Triggered! Instantly closing the valve.';

let sides: MountedSide[];

const stand = setupHubStandIn({
  valves: [
    { id: VALVE, gatewayId: 'GW1', name: 'Fresh water', speed: 6 },
    { id: OTHER_VALVE, gatewayId: 'GW1', name: 'Deck wash', speed: 6 },
  ],
});

beforeEach(async () => {
  sides = [];
  answerLanHttpNatively(shell);
  answerNotifications(shell, 'granted');
  // A gateway answer would show a road the flood must not take here.
  shell.answer('raw_linktap_post', () => {
    throw new Error('the gateway was asked');
  });
  await seedHubKey(stand, VID);
  setItem('lt_alarm_sound', 'siren');
  setItem('lt_alarm_repeat', 'once');
  setItem('lt_notif_enabled', 'true');
});

afterEach(() => {
  for (const side of sides) side.unmount();
});

function mount(deviceId: string): MountedSide {
  const side = mountValveSide(deviceId);
  sides.push(side);
  return side;
}

async function valveCommands(): Promise<LoggedRequest[]> {
  return (await stand.control.requests()).filter((r) => r.path === '/api/hub/linktap/valve');
}

async function flood(closes: number): Promise<LoggedRequest[]> {
  await vi.waitFor(() => expect(shell.listenerCount('flood-alarm')).toBe(sides.length));
  await act(async () => shell.emit('flood-alarm', null));
  let sent: LoggedRequest[] = [];
  await vi.waitFor(
    async () => {
      sent = await valveCommands();
      expect(sent).toHaveLength(closes);
    },
    { timeout: 20_000, interval: 100 },
  );
  return sent;
}

describe('a flood on the hub road', () => {
  it.each([
    { case: 'an open valve', role: null, open: true },
    { case: 'the role monitor_quiet', role: 'monitor_quiet', open: true },
    { case: 'a valve already closed', role: null, open: false },
  ])(
    '$case: flag, siren, alert, notification, and the close through the hub',
    async ({ role, open }) => {
      if (role) setItem('lt_my_role', role);
      if (open) await stand.control.valve(VALVE, 'open', { durationSecs: 600 });
      const side = mount(VALVE);
      const opened = (await stand.control.valves()).valves.find((v) => v.id === VALVE);
      expect(opened?.record.watering).toBe(open ? '1' : '0');
      const sent = await flood(1);

      expect(sent.map((r) => [r.method, r.road, r.status, r.body])).toEqual([
        ['POST', 'lan', 200, { devId: VALVE, action: 'close' }],
      ]);
      await vi.waitFor(() => expect(side.timeline).toHaveLength(4));
      expect(side.timeline).toEqual([
        'play:siren:true',
        `log:danger:CRITICAL: ${FLOOD_TEXT}`,
        'log:warning:⚠️ Valve turned off due to limit reached.',
        'log:success:Close command sent through the hub, which owns this valve.',
      ]);
      expect(audio.played()[0]).toMatchObject({
        oscillatorType: 'square',
        frequency: expect.arrayContaining([
          { method: 'set', value: 400, at: 0 },
          { method: 'linear', value: 800, at: 0.5 },
        ]),
      });
      expect(shell.callsOf(NOTIFY)).toEqual([{ title: 'CRITICAL', body: FLOOD_TEXT }]);
      const after = (await stand.control.valves()).valves.find((v) => v.id === VALVE);
      expect(after?.record.watering).toBe('0');
      expect(side.current.alerts.isFloodAlarmActive).toBe(true);
      expect(side.current.alerts.floodStopError).toBeNull();
      expect(shell.callsOf('raw_linktap_post')).toEqual([]);
    },
  );

  it('closes every valve, one close per panel', async () => {
    mount(VALVE);
    mount(OTHER_VALVE);
    const sent = await flood(2);
    expect(sent.map((r) => (r.body as { devId: string }).devId).sort()).toEqual(
      [VALVE, OTHER_VALVE].sort(),
    );
    expect(sent.every((r) => (r.body as { action: string }).action === 'close')).toBe(true);
  });
});
