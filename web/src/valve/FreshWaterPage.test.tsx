// The Fresh Water page: its empty text, panels that follow the device list without
// remounting (a held long poll is never asked again), and the window-wide overlays that show
// while the page is hidden, the click catcher under the flood notice.
import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { getItem, setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import { addDevice, type DeviceRecord } from '../core/VehicleManager';
import { dispatchSettingsUpdated } from '../core/windowEvents';
import { installFakeAudio } from '../test/fakeAudio';
import { answerNotifications } from '../test/fakeNotifications';
import { FreshWaterPage, NO_VALVES_TEXT } from './FreshWaterPage';
import { ALARM_BANNER_TEXT } from './panel/statusTexts';
import { scriptHub, type ScriptedHub } from './testing/scriptedHub';

vi.mock('./useValveServerState', () => ({ useValveServerState: () => null }));

const { shell } = setupProfile();
installFakeAudio();

const valve = (n: number): DeviceRecord => ({
  id: `tqm_lt_${n}`,
  type: 'linktap_valve',
  name: `Valve ${n}`,
  linktapGatewayId: 'GW1',
  linktapDeviceId: `D${n}`,
});
const HUB_RECORD = { id: 'hub_a1', type: 'network_device', hubRole: true };

let hub: ScriptedHub;
const flush = () =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(0);
  });

beforeEach(() => {
  vi.useFakeTimers({
    toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'],
  });
  answerNotifications(shell, 'granted');
  setItem('lt_active_vehicle_id', 'v_1');
  setItem('lt_hub_key_v_1', 'k-test');
  setItem('lt_gateway_ip', '127.0.0.2');
  setItem('lt_gateway_id', 'GW1');
  setItem('lt_devices', JSON.stringify([HUB_RECORD]));
  hub = scriptHub(shell, { devId: 'D1', watering: '0', signal: 60, battery: 80 });
});

afterEach(() => {
  vi.useRealTimers();
});

describe('panels', () => {
  it('shows the empty text, then a panel for a new record without a reload', async () => {
    render(<FreshWaterPage />);
    expect(screen.getByRole('heading', { name: 'Fresh Water Systems' })).toBeInTheDocument();
    expect(screen.getByText(NO_VALVES_TEXT)).toBeInTheDocument();
    act(() => addDevice(valve(1)));
    await flush();
    expect(screen.queryByText(NO_VALVES_TEXT)).toBeNull();
    expect(screen.getByRole('article', { name: 'Valve 1' })).toBeInTheDocument();
  });

  it('keeps a panel mounted across settings_updated: its held long poll is not asked again', async () => {
    setItem('lt_devices', JSON.stringify([HUB_RECORD, valve(1)]));
    hub.hold = true;
    render(<FreshWaterPage />);
    await flush();
    expect(hub.statePolls()).toBe(1);
    const panel = screen.getByRole('article', { name: 'Valve 1' });
    for (let i = 0; i < 3; i++) act(() => dispatchSettingsUpdated());
    await flush();
    act(() => addDevice(valve(2)));
    await flush();
    expect(screen.getByRole('article', { name: 'Valve 1' })).toBe(panel);
    expect(screen.getAllByRole('article')).toHaveLength(2);
    // The second panel's own poll, and nothing more.
    expect(hub.statePolls()).toBe(2);
  });
});

describe('overlays', () => {
  beforeEach(() => {
    setItem('lt_devices', JSON.stringify([HUB_RECORD, valve(1)]));
    setItem('lt_alarm_repeat', '5');
    setItem('lt_alarm_sound', 'siren');
  });

  it('a flood shows its notice and the alarm banner on the body, over a hidden page', async () => {
    const { container } = render(
      <div hidden>
        <FreshWaterPage />
      </div>,
    );
    await flush();
    act(() => shell.emit('flood-alarm', null));
    await flush();

    const notice = screen.getByRole('alertdialog', { name: 'Flood Detected!' });
    const catcher = screen.getByTestId('alarm-catcher');
    for (const el of [notice, catcher]) {
      expect(container.contains(el)).toBe(false);
      expect(el.closest('[hidden]')).toBeNull();
    }
    const banner = screen.getByText(ALARM_BANNER_TEXT);
    // The catcher lies under the notice, so its button stays reachable; the banner lies over
    // it, so a click where the banner shows still releases the latch.
    expect(Number(catcher.style.zIndex)).toBeLessThan(Number(notice.style.zIndex));
    expect(Number(banner.style.zIndex)).toBeGreaterThan(Number(notice.style.zIndex));
    expect(hub.commands).toEqual([{ devId: 'D1', action: 'close' }]);

    fireEvent.click(screen.getByRole('button', { name: 'Acknowledge & Silence Alarm' }));
    await flush();
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(screen.queryByTestId('alarm-catcher')).toBeNull();
    expect(getItem('lt_event_log_D1')).toContain('Flood Sensor Triggered!');
  });

  it('a click on the catcher releases the latched sound and leaves the notice', async () => {
    render(<FreshWaterPage />);
    await flush();
    act(() => shell.emit('flood-alarm', null));
    await flush();
    fireEvent.click(screen.getByTestId('alarm-catcher'));
    await flush();
    expect(screen.queryByText(ALARM_BANNER_TEXT)).toBeNull();
    expect(screen.getByRole('alertdialog', { name: 'Flood Detected!' })).toBeInTheDocument();
  });
});
