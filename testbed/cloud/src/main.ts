// The cloud API stand-in on 127.0.0.1:8787. Every file in routes/ adds its calls: a later
// feature extends the cloud by dropping one file there.
import { readdirSync, readFileSync } from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { CloudApi } from './server.js';

const PORT = 8787;
const here = path.dirname(fileURLToPath(import.meta.url));

async function buildApi(): Promise<CloudApi> {
  const api = new CloudApi();
  const dir = path.join(here, 'routes');
  for (const file of readdirSync(dir)
    .filter((f) => f.endsWith('.ts'))
    .sort()) {
    const mod = (await import(pathToFileURL(path.join(dir, file)).href)) as {
      default?: (api: CloudApi) => void;
    };
    if (typeof mod.default !== 'function') throw new Error(`routes/${file} has no default export`);
    mod.default(api);
  }
  return api;
}

const api = await buildApi();
const serve = (req: http.IncomingMessage, res: http.ServerResponse): void => {
  api.handle(req, res).catch((e: unknown) => {
    console.error('request failed:', e instanceof Error ? e.stack : e);
    if (!res.headersSent) res.writeHead(500).end();
    else res.destroy();
  });
};
const server = http.createServer(serve);
server.keepAliveTimeout = 5000;

// With a certificate and key the same API is also served over HTTPS on 8788, for clients that
// verify certificates (the router agent). BERTHLARK_CLOUD_TLS_ADDR moves it off loopback to a
// harness pair's app-side address, where a fake router on the lan side reports.
const tlsCert = process.env.BERTHLARK_CLOUD_TLS_CERT;
const tlsKey = process.env.BERTHLARK_CLOUD_TLS_KEY;
const TLS_PORT = 8788;
const TLS_ADDR = process.env.BERTHLARK_CLOUD_TLS_ADDR || '127.0.0.1';
const tlsServer =
  tlsCert && tlsKey
    ? https.createServer({ cert: readFileSync(tlsCert), key: readFileSync(tlsKey) }, serve)
    : null;
if (tlsServer) {
  tlsServer.keepAliveTimeout = 5000;
  tlsServer.listen(TLS_PORT, TLS_ADDR, () =>
    console.log(`cloud stand-in on https://${TLS_ADDR}:${TLS_PORT}`),
  );
}

function shutdown(): void {
  api.dropHung();
  server.close(() => process.exit(0));
  server.closeAllConnections();
  tlsServer?.close();
  tlsServer?.closeAllConnections();
  setTimeout(() => process.exit(0), 2000).unref();
}
process.on('SIGTERM', shutdown);
process.on('SIGINT', shutdown);

server.listen(PORT, '127.0.0.1', () => console.log(`cloud stand-in on http://127.0.0.1:${PORT}`));
