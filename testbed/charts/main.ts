// The map services stand-in as a process: `node --import tsx charts/main.ts [--port N]`
// (default 8790 on 127.0.0.1). It prints "ready" once it listens and ends on SIGTERM or SIGINT.
import { ChartServices } from './services.js';

const args = process.argv.slice(2);
const at = args.indexOf('--port');
const port = at >= 0 ? Number(args[at + 1]) : 8790;
if (!Number.isInteger(port) || port < 0 || port > 65535) {
  console.error('charts: --port must be a port number');
  process.exit(2);
}

const services = new ChartServices();
await services.start(port);
console.log(`chart services on ${services.origin}`);
console.log('ready');

const stop = () => {
  void services.stop().then(() => process.exit(0));
  setTimeout(() => process.exit(0), 2000).unref();
};
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
