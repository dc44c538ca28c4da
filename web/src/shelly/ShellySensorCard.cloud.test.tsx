// The sensor card against the Shelly stand-in, through routedFetch and the real
// lan_http_request: the switch's button on a device with a password, and a read whose first
// candidate never answers.
import { fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import { cacheDevicePassword } from '../core/vehicleSecretsClient';
import type { DeviceRecord } from '../core/VehicleManager';
import { answerLanHttpNatively } from '../hub/testing/nativeLanHttp';
import { ShellySensorCard } from './ShellySensorCard';
import { setupShellyStandIn } from './testing/shellyStandIn';

const { shell } = setupProfile();
const PASSWORD = 'Harbour-Light 7';
const VID = 'v_cardsw001';
const devices = setupShellyStandIn([
  { profile: 'switch', password: PASSWORD },
  { profile: 'meter' },
  { profile: 'meter' },
]);
const SWITCH = 0;
// Each read is a native request per try (two for a device with a password), each a process
// start: on a loaded machine that takes seconds; the case's own limit stays the backstop.
const WAIT = { timeout: 90_000 };

beforeEach(() => {
  answerLanHttpNatively(shell);
  setItem('lt_active_vehicle_id', VID);
  cacheDevicePassword(VID, PASSWORD);
});

function showSwitch(): void {
  const record: DeviceRecord = {
    id: 'tqm_sh_swcloud01',
    type: 'shelly_sensor',
    role: 'Switch',
    name: 'Deck lights',
    localIp: devices.host(SWITCH),
  };
  render(<ShellySensorCard device={record} />);
}

async function setCalls(): Promise<unknown[]> {
  return (await devices.control.requests())
    .filter((e) => e.method === 'Switch.Set' && e.outcome !== 'challenged')
    .map((e) => e.params);
}

describe('the switch', () => {
  it('"Turn on" sets output 0 on with the Device Password, then shows the state read back', async () => {
    showSwitch();
    await screen.findByText('⚪ OFF', {}, WAIT);
    fireEvent.click(screen.getByRole('button', { name: 'Turn on' }));
    expect(screen.getByRole('button', { name: 'Working…' })).toBeDisabled();
    expect(await screen.findByText('🔌 ON', {}, WAIT)).toBeVisible();
    expect(screen.getByRole('button', { name: 'Turn off' })).toBeEnabled();
    expect(await setCalls()).toEqual([{ id: 0, on: true }]);
    const state = await devices.control.stateOf(devices.id(SWITCH));
    expect((state.status as Record<string, { output?: unknown }>)['switch:0']?.output).toBe(true);
  });

  it('a device error shows its message, and the state stays as read', async () => {
    await devices.control.fault({
      device: devices.id(SWITCH),
      method: 'Switch.Set',
      kind: 'error',
      code: -108,
      message: 'Output locked by schedule',
      skip: 1,
    });
    showSwitch();
    await screen.findByText('⚪ OFF', {}, WAIT);
    fireEvent.click(screen.getByRole('button', { name: 'Turn on' }));
    expect(await screen.findByText('⚠️ Output locked by schedule', {}, WAIT)).toBeVisible();
    expect(screen.getByText('⚪ OFF')).toBeVisible();
    expect(screen.getByRole('button', { name: 'Turn on' })).toBeEnabled();
  });
});

it('with its first candidate silent, the card shows what the second answers, as local', async () => {
  await devices.control.setState({ device: devices.id(1), silent: true });
  render(
    <ShellySensorCard
      device={{
        id: 'tqm_sh_pmcloud01',
        type: 'shelly_sensor',
        role: 'High Power Sensor',
        localIp: devices.host(1),
        mdnsHost: devices.host(2),
      }}
    />,
  );
  // The silent one holds its request for the whole native time-out (8 s) first.
  expect(await screen.findByText('121.4', {}, WAIT)).toBeVisible();
  expect(screen.getByText('🏠 LOCAL')).toBeVisible();
  const tried = (await devices.control.requests()).filter((e) => e.method === 'Shelly.GetStatus');
  expect(tried[0]?.device).toBe(devices.id(1));
  expect(tried.some((e) => e.device === devices.id(2))).toBe(true);
});
