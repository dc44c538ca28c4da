#!/usr/bin/env node
// Helpers for testbed/start, in plain JavaScript so they start fast:
//   probe.mjs ports PORT...                 exit 1 and print the first port that cannot be bound on 127.0.0.1
//   probe.mjs wait URL TEXT SECONDS PID     wait until GET URL answers with TEXT in its body;
//                                           exit 2 when PID has gone, 3 on time-out
//   probe.mjs send METHOD URL JSON          one request (tried again while unanswered or 5xx, up
//                                           to 60 s); exit 1 unless it answers 2xx
import net from 'node:net';

const [cmd, ...args] = process.argv.slice(2);

function bindable(port) {
  return new Promise((resolve) => {
    const server = net.createServer();
    server.once('error', () => resolve(false));
    server.listen({ host: '127.0.0.1', port, exclusive: true }, () =>
      server.close(() => resolve(true)),
    );
  });
}

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch (e) {
    return e.code === 'EPERM';
  }
}

async function answers(url, text) {
  try {
    const res = await fetch(url, { signal: AbortSignal.timeout(2000) });
    return (await res.text()).includes(text);
  } catch {
    return false;
  }
}

if (cmd === 'ports') {
  for (const p of args) {
    if (!(await bindable(Number(p)))) {
      console.log(p);
      process.exit(1);
    }
  }
} else if (cmd === 'wait') {
  const [url, text, seconds, pid] = args;
  const deadline = Date.now() + Number(seconds) * 1000;
  for (;;) {
    if (await answers(url, text)) process.exit(0);
    if (!alive(Number(pid))) process.exit(2);
    if (Date.now() > deadline) process.exit(3);
    await new Promise((r) => setTimeout(r, 100));
  }
} else if (cmd === 'send') {
  const [method, url, body] = args;
  // A just-started emulator may take long to answer its first requests on a loaded machine:
  // a failed connection or a 5xx is tried again for up to 60 s; any other answer is final.
  const deadline = Date.now() + 60_000;
  let last = '';
  for (;;) {
    try {
      const res = await fetch(url, {
        method,
        headers: { 'Content-Type': 'application/json' },
        body,
        signal: AbortSignal.timeout(Math.max(1000, deadline - Date.now())),
      });
      await res.text();
      if (res.ok) process.exit(0);
      last = `status ${res.status}`;
      if (res.status < 500) break;
    } catch (e) {
      last = e instanceof Error ? e.message : String(e);
    }
    if (Date.now() > deadline) break;
    await new Promise((r) => setTimeout(r, 500));
  }
  console.error(`probe: ${method} ${url}: ${last}`);
  process.exit(1);
} else {
  console.error('usage: probe.mjs ports|wait|send ...');
  process.exit(64);
}
