// The Shelly panel's own device calls against the device stand-in, through routedFetch and the
// real lan_http_request: the address test, the display sync and the voltmeter. The Device
// Password is cached for the active vehicle; the devices ask for it.
import { fireEvent, render, screen, within } from '@testing-library/react';
import { useState } from 'react';
import { beforeEach, describe, expect, it } from 'vitest';
import { setupProfile } from '../core/testing/profileFixture';
import { createLocalVehicle, type DeviceRecord } from '../core/VehicleManager';
import { cacheDevicePassword } from '../core/vehicleSecretsClient';
import { DeviceList, type SetDevices } from '../devices';
import { answerLanHttpNatively } from '../hub/testing/nativeLanHttp';
import { readVoltmeterNow } from './shellyMaintenance';
import { ShellySettingsPanel } from './ShellySettingsPanel';
import { setupShellyStandIn } from './testing/shellyStandIn';

const { shell } = setupProfile();

const PW = 'Jetty-Key 12';
const devices = setupShellyStandIn([
  { profile: 'climate', password: PW },
  { profile: 'uni', password: PW, voltmeter: 'status' },
]);
const CLIMATE = 0;
const UNI = 1;
const MODELS = ['BL-HT-G3', 'BL-UNI-G2'];

function record(i: number, extra: Partial<DeviceRecord> = {}): DeviceRecord {
  return {
    id: `tqm_sh_pan${i}`,
    type: 'shelly_sensor',
    role: i === UNI ? 'Low Power Sensor' : 'Environmental Sensor',
    shellyDeviceId: devices.id(i),
    localIp: devices.host(i),
    webhookCloudBase: 'http://127.0.0.1:1',
    ...extra,
  };
}

function Harness({ initial }: { initial: DeviceRecord }) {
  const [list, setState] = useState([initial]);
  const [expanded, setExpanded] = useState<string | null>(initial.id);
  const setDevices: SetDevices = (update) => setState(update);
  return (
    <DeviceList
      devices={list}
      setDevices={setDevices}
      expandedId={expanded}
      onToggle={(id) => setExpanded((e) => (e === id ? null : id))}
      onRemove={() => undefined}
      panels={{ shelly: ShellySettingsPanel }}
    />
  );
}

function open(r: DeviceRecord) {
  render(<Harness initial={r} />);
  return within(screen.getByTestId(`device-row-${r.id}`));
}

/** What device `i` was sent, past the digest challenges. */
async function sent(i: number) {
  return (await devices.control.requests()).filter(
    (e) => e.device === devices.id(i) && e.path === '/rpc' && e.outcome !== 'challenged',
  );
}

beforeEach(() => {
  answerLanHttpNatively(shell);
  cacheDevicePassword(createLocalVehicle('Test boat'), PW);
});

describe('"Test"', () => {
  it('names the model the device reports; a silent device gives the RPC client’s error', async () => {
    const row = open(record(CLIMATE));
    fireEvent.click(row.getByRole('button', { name: 'Test' }));
    expect(await row.findByText(`✓ Reachable — ${MODELS[CLIMATE]}`)).toHaveClass('status-line-ok');
    expect((await sent(CLIMATE)).map((e) => e.method)).toEqual(['Shelly.GetDeviceInfo']);

    await devices.control.setState({ device: devices.id(CLIMATE), silent: true });
    fireEvent.click(row.getByRole('button', { name: 'Test' }));
    // The device holds the request for the whole native time-out.
    const failed = await row.findByText(/^✗ /, {}, { timeout: 30_000 });
    expect(failed.textContent).toMatch(/^✗ .*timed out after \d+ ms$/);
    expect(failed).toHaveClass('status-line-error');
  }, 60_000);
});

describe('the display sync', () => {
  it('"Fahrenheit (°F)" then the sync sends "F"; an asleep sensor is asked to be woken', async () => {
    const row = open(record(CLIMATE, { tempUnit: 'c' }));
    fireEvent.click(row.getByRole('radio', { name: 'Fahrenheit (°F)' }));
    const sync = row.getByRole('button', { name: "📟 Sync °C/°F to the device's own display" });
    fireEvent.click(sync);
    expect(await row.findByText('✓ Device display set to °F')).toBeInTheDocument();
    const setConfig = (await sent(CLIMATE)).find((e) => e.method === 'HT_UI.SetConfig');
    expect(setConfig?.params).toEqual({ config: { temperature_unit: 'F' } });

    await devices.control.setState({ device: devices.id(CLIMATE), asleep: true });
    fireEvent.click(sync);
    const failed = await row.findByText(/^✗ /, {}, { timeout: 30_000 });
    expect(failed.textContent).toMatch(/^✗ .+ — wake the sensor \(button press\) and retry$/);
  }, 60_000);
});

describe('the voltage calibration', () => {
  it('"Read now" appends the reading; "Clear" writes no offset to the device', async () => {
    const r = record(UNI, { voltCalOffset: 0.3 });
    const reading = await readVoltmeterNow(r);
    expect(reading).toMatch(/^✓ raw \d+\.\d\d V/);
    const row = open(r);
    fireEvent.click(row.getByRole('button', { name: '🔄 Read now' }));
    expect(await row.findByText(`: ${reading}`)).toBeInTheDocument();

    fireEvent.click(row.getByRole('button', { name: 'Clear' }));
    expect(row.getByRole('spinbutton', { name: 'Voltage offset' })).toHaveValue(0);
    expect(
      await row.findByText('✓ Offset cleared on the device — showing raw reading.'),
    ).toHaveClass('status-line-ok');
    const setConfig = (await sent(UNI)).find((e) => e.method === 'Voltmeter.SetConfig');
    expect(setConfig?.params).toMatchObject({ config: { xvoltage: { expr: null, unit: null } } });
  }, 60_000);
});
