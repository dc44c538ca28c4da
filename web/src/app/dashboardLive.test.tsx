// The dashboard's tiles beside the section pages they summarise, over the same live sources: the
// valve tile beside the valve panel's session (the hub scripted at the hub client's seam).
import { act, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import type { DeviceRecord } from '../core/VehicleManager';
import { ValveTile } from '../dashboard/ValveTile';
import { installFakeAudio } from '../test/fakeAudio';
import { answerNotifications } from '../test/fakeNotifications';
import { scriptHub, type ScriptedHub } from '../valve/testing/scriptedHub';
import { ValvePanel } from '../valve/ValvePanel';
import type { ServerValveState } from '../valve/valveState';

const box = vi.hoisted(() => ({ server: null as ServerValveState | null }));
vi.mock('../valve/useValveServerState', () => ({ useValveServerState: () => box.server }));
vi.mock('../valve/valveHistory', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../valve/valveHistory')>()),
  pullValveHistory: async () => ({ usage: {}, events: [] }),
  pushValveHistory: async () => undefined,
}));

const { shell } = setupProfile();
installFakeAudio();

const T0 = new Date(2025, 5, 1, 10, 0, 0).getTime();
const VALVE: DeviceRecord = {
  id: 'tqm_lt_1',
  type: 'linktap_valve',
  name: 'Fresh water',
  linktapGatewayId: 'GW1',
  linktapDeviceId: 'D1',
};
const reading = (patch: Record<string, unknown>) => ({
  devId: 'D1',
  watering: '0',
  signal: 72,
  battery: 90,
  vol_l: 0,
  ...patch,
});

let hub: ScriptedHub;
const advance = (ms: number) =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });

beforeEach(() => {
  vi.useFakeTimers({
    toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'],
  });
  vi.setSystemTime(T0);
  box.server = null;
  answerNotifications(shell, 'granted');
  setItem('lt_active_vehicle_id', 'v_1');
  setItem('lt_hub_key_v_1', 'k-test');
  setItem(
    'lt_devices',
    JSON.stringify([{ id: 'hub_a1', type: 'network_device', hubRole: true }, VALVE]),
  );
  setItem('lt_is_local_polling', 'true');
  setItem('lt_is_cloud_polling', 'true');
  hub = scriptHub(shell, reading({}));
});

afterEach(() => {
  vi.useRealTimers();
});

function mountBoth() {
  const levels: string[] = [];
  const view = render(
    <>
      <ValvePanel device={VALVE} />
      <ValveTile
        device={VALVE}
        onLevel={(_id, level) => levels.push(level)}
        onOpen={() => undefined}
        edit={null}
        now={T0}
        rangeMs={3_600_000}
      />
    </>,
  );
  const tile = () => view.container.querySelector('.metric-card') as HTMLElement;
  return { tile, levels };
}

describe('the valve tile beside the valve panel', () => {
  it("reads the panel's session: watering with its flow while the cloud document has nothing", async () => {
    const { tile, levels } = mountBoth();
    await advance(2000);
    expect(tile().textContent).toContain('Closed');
    hub.valve = reading({ watering: '1', flow_lpm: 6.5, vol_l: 3, remain_s: 600 });
    await advance(2000);
    expect(tile().textContent).toContain('OPEN');
    // 6.5 L/min in the panel's default unit.
    expect(tile().textContent).toContain('1.7 gal/min');
    expect(tile().textContent).not.toContain('—');
    expect(levels.at(-1)).toBe('warn');
  });

  it("keeps the state document's leak on the tile while the session's newer reading has none", async () => {
    box.server = { event: 'alarm', at: T0, alarm: 'leak' };
    const { tile, levels } = mountBoth();
    await advance(2000);
    expect(tile().textContent).toContain('LEAK');
    expect(levels.at(-1)).toBe('crit');
  });
});
