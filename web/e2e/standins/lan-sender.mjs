// A sender on the lan side of a harness pair that the page drives: each POST /send makes the
// raw HTTP requests it lists to the program's listener over the veth, and answers what came
// back, so the peer the listener sees is the lan side's address.
//
//   BL_LISTENER_KEY=... node lan-sender.mjs --listen HOST:PORT --target HOST:PORT
//
// POST /send {requests: [{method, target, headerPad?, body?, bodySize?, expectContinue?}],
// parallel?}: "{key}" in a target becomes the listener key, which the page never sees.
// Answers [{status, contentType, allow, body, continued}] in request order (status 0 when no
// answer came).
// POST /silent {count, request}: opens `count` connections that send nothing, makes the request
// on a new one, and answers {answer, openAtAnswer, closedAfterMs}: how many silent connections
// were still open when the answer came, and when the server had closed the last of them.
// Prints "ready" once listening.
import http from 'node:http';
import net from 'node:net';

function option(name) {
  const i = process.argv.indexOf(name);
  if (i < 0 || !process.argv[i + 1]) throw new Error(`${name} is required`);
  const [host, port] = process.argv[i + 1].split(':');
  return { host, port: Number(port) };
}

const listen = option('--listen');
const target = option('--target');
const key = process.env.BL_LISTENER_KEY ?? '';

function parse(raw) {
  const text = raw.toString('latin1');
  // An interim 100 Continue comes first when the request asked for it.
  const continued = text.startsWith('HTTP/1.1 100 ');
  const start = continued ? text.indexOf('\r\n\r\n') + 4 : 0;
  const headEnd = text.indexOf('\r\n\r\n', start);
  if (headEnd < 0) return { status: 0, contentType: null, allow: null, body: '', continued };
  const lines = text.slice(start, headEnd).split('\r\n');
  const status = Number(lines[0].split(' ')[1]) || 0;
  const header = (name) => {
    const line = lines.find((l) => l.toLowerCase().startsWith(`${name}:`));
    return line ? line.slice(name.length + 1).trim() : null;
  };
  // latin1 keeps one character per byte, so text offsets are byte offsets.
  const body = raw.subarray(headEnd + 4).toString();
  return { status, contentType: header('content-type'), allow: header('allow'), body, continued };
}

// One request on its own connection, read until the server closes it.
function send(r) {
  return new Promise((resolve) => {
    const path = r.target.replaceAll('{key}', encodeURIComponent(key));
    const body = r.bodySize ? Buffer.alloc(r.bodySize, 'x') : Buffer.from(r.body ?? '');
    const head = [`${r.method} ${path} HTTP/1.1`, `Host: ${target.host}`, 'Connection: close'];
    if (r.headerPad) head.push(`X-Pad: ${'a'.repeat(r.headerPad)}`);
    if (body.length || r.method === 'POST') head.push(`Content-Length: ${body.length}`);
    if (r.expectContinue) head.push('Expect: 100-continue');
    const chunks = [];
    const socket = net.connect(target.port, target.host);
    let sentBody = false;
    const sendBody = () => {
      if (sentBody) return;
      sentBody = true;
      socket.write(body);
    };
    socket.on('connect', () => {
      socket.write(`${head.join('\r\n')}\r\n\r\n`);
      if (!r.expectContinue) sendBody();
    });
    socket.on('data', (d) => {
      chunks.push(d);
      if (r.expectContinue && Buffer.concat(chunks).toString('latin1').includes('\r\n\r\n')) {
        sendBody();
      }
    });
    // A server that refuses an oversize request may close while the body is still going out.
    socket.on('error', () => undefined);
    socket.on('close', () => resolve(parse(Buffer.concat(chunks))));
    socket.setTimeout(15000, () => socket.destroy());
  });
}

async function silent({ count, request }) {
  const start = Date.now();
  let open = 0;
  let lastClose = 0;
  const closed = Array.from(
    { length: count },
    () =>
      new Promise((resolve) => {
        const socket = net.connect(target.port, target.host);
        socket.on('connect', () => (open += 1));
        socket.on('error', () => undefined);
        socket.on('close', () => {
          open -= 1;
          lastClose = Date.now();
          resolve();
        });
        socket.setTimeout(30000, () => socket.destroy());
      }),
  );
  await new Promise((r) => setTimeout(r, 200));
  const answer = await send(request);
  const openAtAnswer = open;
  await Promise.all(closed);
  return { answer, openAtAnswer, closedAfterMs: lastClose - start };
}

const server = http.createServer((req, res) => {
  const parts = [];
  req.on('data', (d) => parts.push(d));
  req.on('end', async () => {
    try {
      if (req.method !== 'POST') throw new Error('POST only');
      const body = JSON.parse(Buffer.concat(parts).toString());
      let out;
      if (req.url === '/silent') out = await silent(body);
      else if (req.url !== '/send') throw new Error('/send or /silent only');
      else if (body.parallel) out = await Promise.all(body.requests.map(send));
      else {
        out = [];
        for (const r of body.requests) out.push(await send(r));
      }
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify(out));
    } catch (e) {
      res.writeHead(400, { 'Content-Type': 'text/plain' });
      res.end(String(e instanceof Error ? e.message : e));
    }
  });
});
server.listen(listen.port, listen.host, () => console.log('ready'));
