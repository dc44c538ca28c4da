#!/usr/bin/env node
// Helpers for testbed/start, in plain JavaScript so they start fast:
//   probe.mjs ports PORT...                 exit 1 and print the first port that cannot be bound on 127.0.0.1
//   probe.mjs wait URL TEXT SECONDS PID     wait until GET URL answers with TEXT in its body;
//                                           exit 2 when PID has gone, 3 on time-out
//   probe.mjs send METHOD URL JSON          one request (tried again while unanswered or 5xx, up
//                                           to 60 s); exit 1 unless it answers 2xx
//   probe.mjs holder PORT DEFAULT_RUN_DIR   print which process listens on PORT here, and the
//                                           stand-in set's run folder it came from
import { readdirSync, readFileSync, readlinkSync } from 'node:fs';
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
} else if (cmd === 'holder') {
  const [port, defaultRunDir] = args;
  console.log(holder(Number(port), defaultRunDir));
} else {
  console.error('usage: probe.mjs ports|wait|send|holder ...');
  process.exit(64);
}

// The inodes of this namespace's listening sockets on the port.
function listeningInodes(port) {
  const inodes = new Set();
  for (const table of ['/proc/self/net/tcp', '/proc/self/net/tcp6']) {
    let text = '';
    try {
      text = readFileSync(table, 'utf8');
    } catch {
      continue;
    }
    for (const line of text.split('\n').slice(1)) {
      const f = line.trim().split(/\s+/);
      if (f.length < 10 || f[3] !== '0A') continue;
      if (parseInt(f[1].split(':')[1], 16) === port) inodes.add(`socket:[${f[9]}]`);
    }
  }
  return inodes;
}

function read(file) {
  try {
    return readFileSync(file, 'utf8');
  } catch {
    return '';
  }
}

// "pid N (command line), …where it came from": found through the socket's inode among the open
// files of the processes this user may see.
function holder(port, defaultRunDir) {
  const inodes = listeningInodes(port);
  let pid = 0;
  search: for (const entry of inodes.size ? readdirSync('/proc') : []) {
    if (!/^\d+$/.test(entry)) continue;
    let fds;
    try {
      fds = readdirSync(`/proc/${entry}/fd`);
    } catch {
      continue;
    }
    for (const fd of fds) {
      let target = '';
      try {
        target = readlinkSync(`/proc/${entry}/fd/${fd}`);
      } catch {
        continue;
      }
      if (inodes.has(target)) {
        pid = Number(entry);
        break search;
      }
    }
  }
  if (!pid) return 'a process this user cannot see';
  let command = read(`/proc/${pid}/cmdline`).split('\0').filter(Boolean).join(' ');
  if (command.length > 240) command = `${command.slice(0, 237)}...`;
  const runDir = read(`/proc/${pid}/environ`)
    .split('\0')
    .find((v) => v.startsWith('TESTBED_RUN_DIR='))
    ?.slice('TESTBED_RUN_DIR='.length);
  const who = `pid ${pid} (${command || 'no command line'})`;
  if (!runDir) return `${who}, not a testbed stand-in`;
  // The environment is inherited (a test run under a runner carries the runner's folder): only a
  // pid the folder recorded is its stand-in.
  let name = '';
  try {
    name =
      readdirSync(runDir)
        .filter((f) => f.endsWith('.pid'))
        .find((f) => read(`${runDir}/${f}`).trim() === String(pid))
        ?.replace(/\.pid$/, '') ?? '';
  } catch {
    // The folder is gone.
  }
  if (!name)
    return `${who}, not a recorded stand-in (its environment names the run folder ${runDir})`;
  const which =
    runDir.replace(/\/$/, '') === defaultRunDir.replace(/\/$/, '')
      ? ' (the default folder, of `make run` or a testbed/start by hand)'
      : '';
  return `${who}, the ${name} stand-in of the set in ${runDir}${which}; \`TESTBED_RUN_DIR=${runDir} testbed/stop\` ends it`;
}
