// A TCP listener for the in-shell runs. Logs one JSON line per connection and one per request
// line received to LOG. With --marker it answers every HTTP request with that text (the holder
// of a port); otherwise it answers nothing and closes the connection after the first data.
// Prints "ready" once it listens.
//   node listen.mjs --host H --port P --log FILE [--marker TEXT]
import { appendFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { parseArgs } from 'node:util';

const { values } = parseArgs({
  options: {
    host: { type: 'string' },
    port: { type: 'string' },
    log: { type: 'string' },
    marker: { type: 'string' },
  },
});
const log = (entry) => appendFileSync(values.log, JSON.stringify(entry) + '\n');
writeFileSync(values.log, '');
const server = createServer((socket) => {
  log({ kind: 'connection', from: socket.remoteAddress });
  socket.on('error', () => {});
  socket.once('data', (data) => {
    log({ kind: 'request', line: data.toString('latin1').split('\r\n')[0] });
    if (values.marker === undefined) {
      socket.destroy();
      return;
    }
    const body = values.marker;
    socket.end(
      `HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: ${Buffer.byteLength(body)}\r\nConnection: close\r\n\r\n${body}`,
    );
  });
  socket.setTimeout(10000, () => socket.destroy());
});
server.listen(Number(values.port), values.host, () => console.log('ready'));
