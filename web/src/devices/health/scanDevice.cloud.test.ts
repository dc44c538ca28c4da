// The scan against the stand-ins through the real bridge: the Shelly stand-in through
// lan_http_request, the valve gateway's stand-in through raw_linktap_post. The gateway listens
// on port 80 of loopback, so the suite runs inside a namespace of the test network harness.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { GatewaySet } from 'testbed/linktap/gateway';
import { resolveWorkerBase } from '../../bridge/workerBase';
import { setupProfile } from '../../core/testing/profileFixture';
import type { DeviceRecord } from '../../core/VehicleManager';
import { answerLanHttpNatively } from '../../hub/testing/nativeLanHttp';
import { shellyLanCall, shellyReportUrl, type ScanContext } from '../../shelly';
import { answerGatewayNatively, requireHarnessNamespace } from '../../test/nativeGateway';
import { setupShellyStandIn } from '../../test/shellyStandIn';
import { scanDevice } from './scanDevice';

const { shell } = setupProfile();
const PW = 'Dock-Key 4';
const SECRET = 'whsec-scan+1';
const devices = setupShellyStandIn([
  { profile: 'switch', password: PW, rssi: -80 },
  { profile: 'flood', asleep: true },
  { profile: 'switch', silent: true },
  { profile: 'uni' },
]);
const SWITCH = 0;
const FLOOD = 1;
const SILENT = 2;
const UNI = 3;

const GATEWAY_IP = '127.0.0.9';
let gateways: GatewaySet | null = null;

beforeAll(async () => {
  requireHarnessNamespace();
  gateways = await GatewaySet.start([
    { address: GATEWAY_IP, gwId: 'GW1', valves: [{ id: 'D1', name: 'Tank', speed: 6 }] },
  ]);
});
afterAll(async () => {
  await gateways?.stop();
});

beforeEach(() => {
  answerLanHttpNatively(shell);
  answerGatewayNatively(shell);
});

const ctx: ScanContext = {
  webhookBase: resolveWorkerBase(),
  webhookSecret: SECRET,
  signedIn: true,
  localDeviceHttp: true,
};
const NO_GATEWAY = { gatewayIp: '', gatewayId: '' };

function shellyRecord(i: number, patch: Partial<DeviceRecord> = {}): DeviceRecord {
  return {
    id: `tqm_sh_${i}`,
    type: 'shelly_sensor',
    shellyDeviceId: devices.id(i),
    localIp: devices.host(i),
    ...patch,
  };
}

const titles = (findings: { title: string }[]) => findings.map((f) => f.title);

describe('scanDevice', () => {
  it('a protected switch: its password, weak signal and cloud hooks, each read over the LAN', async () => {
    const cloud = (event: string) =>
      shellyReportUrl(resolveWorkerBase(), '/api/shelly', 'v_1', devices.id(SWITCH), event, SECRET);
    await devices.control.setState({
      device: devices.id(SWITCH),
      hooks: [{ event: 'switch.on', urls: [cloud('switch.on')] }],
    });
    const findings = await scanDevice(
      shellyRecord(SWITCH, { role: 'Switch' }),
      devices.host(SWITCH),
      {
        rpc: shellyLanCall(devices.host(SWITCH), PW),
        ctx,
        linktap: NO_GATEWAY,
      },
    );
    expect(findings.map((f) => [f.severity, f.title])).toEqual([
      ['ok', 'Local password set'],
      ['warn', 'Weak signal (-80 dBm)'],
      ['ok', 'Cloud alerts registered'],
    ]);
    const methods = (await devices.control.requests())
      .filter((e) => e.outcome === 'answered')
      .map((e) => e.method);
    expect(methods).toEqual(['Shelly.GetDeviceInfo', 'Shelly.GetStatus', 'Webhook.List']);
  });

  it('a battery sensor with no voltmeter and no hooks', async () => {
    const findings = await scanDevice(
      shellyRecord(UNI, { role: 'Low Power Sensor' }),
      devices.host(UNI),
      { ctx, linktap: NO_GATEWAY },
    );
    expect(titles(findings)).toEqual([
      'No local password set',
      'Voltmeter not enabled',
      'Good signal (-55 dBm)',
      'Cloud alerts not registered',
    ]);
  });

  it('no host: nothing is sent', async () => {
    const findings = await scanDevice(shellyRecord(SWITCH), '', { ctx, linktap: NO_GATEWAY });
    expect(titles(findings)).toEqual(['No local address known']);
    expect(await devices.control.requests()).toEqual([]);
  });

  it('an asleep battery sensor is asleep, a silent mains device unreachable', async () => {
    const [asleep] = await scanDevice(
      shellyRecord(FLOOD, { role: 'Flood Sensor' }),
      devices.host(FLOOD),
      { ctx, linktap: NO_GATEWAY },
    );
    expect(asleep).toEqual({
      severity: 'info',
      title: 'Device is asleep',
      detail: `No response at ${devices.host(FLOOD)} — battery sensors deep-sleep between reports. Wake it (press its button) and scan again.`,
    });
    const silent = await scanDevice(
      shellyRecord(SILENT, { role: 'Switch' }),
      devices.host(SILENT),
      { ctx, linktap: NO_GATEWAY },
    );
    expect(silent).toEqual([
      {
        severity: 'error',
        title: 'Device unreachable',
        detail: `No response at ${devices.host(SILENT)}. Check power and that you're on the same network.`,
      },
    ]);
  });

  it('a stand-in device that moved reports its new address as stale', async () => {
    await devices.control.setState({ device: devices.id(UNI), staIp: '10.213.0.9' });
    const findings = await scanDevice(
      shellyRecord(UNI, { localIp: '10.213.0.5' }),
      devices.host(UNI),
      {
        ctx,
        linktap: NO_GATEWAY,
      },
    );
    expect(findings.find((f) => f.title === 'Stored IP is stale')?.detail).toBe(
      'The app has 10.213.0.5 but the device is now at 10.213.0.9. It self-heals from cloud telemetry; scanning fixed it for this session.',
    );
  });

  it('a valve: its gateway reachable with the stand-in up, not once it is stopped', async () => {
    const valve: DeviceRecord = {
      id: 'tqm_lt_1',
      type: 'linktap_valve',
      linktapGatewayId: 'GW1',
      linktapDeviceId: 'D1',
    };
    const gateway = { gatewayIp: GATEWAY_IP, gatewayId: 'GW1' };
    expect(titles(await scanDevice(valve, '', { ctx, linktap: gateway }))).toEqual([
      'Local gateway reachable',
    ]);
    await gateways?.stop();
    gateways = null;
    expect(titles(await scanDevice(valve, '', { ctx, linktap: gateway }))).toEqual([
      'Local gateway not reachable',
    ]);
  });
});
