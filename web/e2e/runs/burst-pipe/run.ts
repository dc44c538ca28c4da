// The burst-pipe acceptance run (steps.ts), wholly inside a harness pair. The lan side holds the
// gateway stand-in on <gw-ip>:80 (its control on :8090), the mDNS responder announcing "LinkTap
// Gateway GWE2E0000001" and the flood sensor stand-in on a second address (control on :8091).
// The app side gets the keyring, the notification recorder, the cloud stand-ins, the hub
// stand-in on 127.0.0.1:8722 (hub.ts) and WebKitWebDriver on a free loopback port.
import { writeFileSync } from 'node:fs';
import { defineRun, type StandIn } from '../../runner/manifest.js';
import { startDriver } from '../../runner/program.js';

const sensorIp = '10.213.0.9';
const gatewayControlPort = 8090;
const sensorControlPort = 8091;
const hubControlPort = 8723;

const lan = (name: string, command: StandIn['command']): StandIn => ({
  name,
  side: 'lan',
  command,
  ready: (run) => run.work(`${name}.ready`),
});

export default defineRun({
  shape: 'pair',
  addresses: [`${sensorIp}/24`],
  guard: true,
  // The limit leaves a slow, shared machine room.
  timeLimit: 1500,
  long: true,
  keyring: true,
  notifications: true,
  cloud: {},
  standIns: [
    lan('gateway', (run) => [
      'node',
      '--import',
      'tsx',
      'linktap/gateway.ts',
      '--fixture',
      run.here('fixture.json'),
      '--control',
      `${run.lanAddr}:${gatewayControlPort}`,
      '--log',
      run.work('gateway.jsonl'),
      '--ready',
      run.work('gateway.ready'),
    ]),
    lan('mdns', (run) => [
      'node',
      '--import',
      'tsx',
      'mdns/responder.ts',
      '--fixture',
      run.here('fixture.json'),
      '--interface',
      run.lanAddr,
      '--log',
      run.work('mdns.jsonl'),
      '--ready',
      run.work('mdns.ready'),
    ]),
    lan('sensor', (run) => [
      'node',
      '--import',
      'tsx',
      'sensor/sensor.ts',
      '--source',
      sensorIp,
      '--control',
      `${sensorIp}:${sensorControlPort}`,
      '--log',
      run.work('sensor.jsonl'),
      '--ready',
      run.work('sensor.ready'),
    ]),
    {
      name: 'hub',
      command: (run) => [
        'node',
        '--import',
        'tsx',
        run.here('hub.ts'),
        '--control-port',
        String(hubControlPort),
      ],
    },
  ],
  steps: async (run) => {
    for (const f of ['gateway.jsonl', 'mdns.jsonl']) writeFileSync(run.work(f), '', { flag: 'a' });
    const driven = await startDriver(run);
    // Loaded only now: the stand-ins' clients read the cloud set's addresses as they load.
    const { burstPipe } = await import('./steps.js');
    await burstPipe(run, {
      driven,
      hubControl: `http://127.0.0.1:${hubControlPort}`,
      sensorControl: `http://${sensorIp}:${sensorControlPort}`,
      gatewayLog: run.work('gateway.jsonl'),
      mdnsLog: run.work('mdns.jsonl'),
      notifyLog: run.work('notified.jsonl'),
      stderr: driven.stderr,
      artifacts: run.artifacts,
      appIp: run.appAddr,
      gwIp: run.lanAddr,
      sensorIp,
    });
  },
});
