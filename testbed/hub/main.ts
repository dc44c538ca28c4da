// The hub stand-in as a process, for `make run` and by hand:
//
//   tsx testbed/hub/main.ts [--host 127.0.0.1]... [--port 8722] [--control-port 8723]
//                           [--valve DEVID[:NAME]]... [--register VID] [--cloud URL]
//                           [--ready FILE]
//
// The first --host is the hub's address (and its control API's); each further one is another
// address the hub API answers on, at the same port (one hub on 127.0.0.1 and a LAN address).
// Each --valve adds a modelled valve (6 L/min) behind one gateway. --register names this hub
// as VID's at the cloud stand-in (--cloud, else $BERTHLARK_CLOUD_BASE, else
// http://127.0.0.1:8787) once both ports listen; a refused registration is reported and the
// hub runs on. When all is done, the control API's health call says "ready": true, and the
// --ready file, when given, is written.
import { writeFileSync } from 'node:fs';
import type { ValveInit } from '../valves/model.js';
import { HubStandIn } from './hub.js';

function parse(argv: string[]): {
  hosts: string[];
  port: number;
  controlPort: number;
  valves: ValveInit[];
  register?: string;
  cloud: string;
  ready?: string;
} {
  const out = {
    hosts: [] as string[],
    port: 8722,
    controlPort: 8723,
    valves: [] as ValveInit[],
    register: undefined as string | undefined,
    ready: undefined as string | undefined,
    cloud: process.env.BERTHLARK_CLOUD_BASE || 'http://127.0.0.1:8787',
  };
  for (let i = 0; i < argv.length; i += 2) {
    const flag = argv[i];
    const value = argv[i + 1];
    if (value === undefined) throw new Error(`${flag} needs a value`);
    switch (flag) {
      case '--host':
        out.hosts.push(value);
        break;
      case '--port':
        out.port = Number(value);
        break;
      case '--control-port':
        out.controlPort = Number(value);
        break;
      case '--valve': {
        const [id = '', name = ''] = value.split(':');
        if (id === '') throw new Error('--valve needs a device id');
        out.valves.push({ id, name, gatewayId: 'GW-STANDIN', speed: 6 });
        break;
      }
      case '--register':
        out.register = value;
        break;
      case '--cloud':
        out.cloud = value;
        break;
      case '--ready':
        out.ready = value;
        break;
      default:
        throw new Error(`unknown option ${flag}`);
    }
  }
  for (const p of [out.port, out.controlPort])
    if (!Number.isInteger(p) || p < 0 || p > 65535) throw new Error(`bad port ${p}`);
  return out;
}

async function main(): Promise<void> {
  const o = parse(process.argv.slice(2));
  const [host = '127.0.0.1', ...extraHosts] = o.hosts;
  const hub = await HubStandIn.start({
    host,
    extraHosts,
    port: o.port,
    controlPort: o.controlPort,
    valves: o.valves,
    holdReady: true,
  });
  if (o.register) {
    try {
      const r = await fetch(`${o.cloud.replace(/\/+$/, '')}/__testbed/hub/register`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ vid: o.register, control: hub.controlUrl }),
        signal: AbortSignal.timeout(5000),
      });
      if (!r.ok) throw new Error(`HTTP ${r.status} ${await r.text()}`);
      console.log(`hub stand-in registered for ${o.register}`);
    } catch (e) {
      console.error(
        `hub stand-in: could not register for ${o.register}: ${e instanceof Error ? e.message : String(e)}`,
      );
    }
  }
  const also = extraHosts.length ? ` (also on ${extraHosts.join(', ')})` : '';
  console.log(`hub stand-in on ${hub.lanUrl}${also}, control on ${hub.controlUrl}`);
  hub.ready = true;
  if (o.ready) writeFileSync(o.ready, `${hub.controlUrl}\n`);
  console.log('hub stand-in ready');
  const stop = () => {
    void hub.stop().finally(() => process.exit(0));
    setTimeout(() => process.exit(0), 2000).unref();
  };
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
}

main().catch((e: unknown) => {
  console.error(`hub stand-in: ${e instanceof Error ? e.message : String(e)}`);
  process.exit(1);
});
