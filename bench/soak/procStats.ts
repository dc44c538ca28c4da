// The window's processes as the kernel sees them: the program, and the WebKit processes it
// started (the web process that runs the page, the network process). /proc only.
import { readdirSync, readFileSync, readlinkSync } from 'node:fs';

export interface ProcFigures {
  rssKiB: number;
  threads: number;
  fds: number;
  sockets: number;
}

export interface WindowProcesses {
  native: number;
  web: number[];
  network: number[];
}

const read = (path: string): string | null => {
  try {
    return readFileSync(path, 'utf8');
  } catch {
    return null;
  }
};

function field(status: string, name: string): number {
  const m = new RegExp(`^${name}:\\s+(\\d+)`, 'm').exec(status);
  return m ? Number(m[1]) : NaN;
}

/** A process's resident memory, threads and open descriptors (sockets among them). */
export function figures(pid: number): ProcFigures {
  const status = read(`/proc/${pid}/status`);
  if (status === null) throw new Error(`process ${pid} has gone`);
  let fds = 0;
  let sockets = 0;
  for (const fd of readdirSync(`/proc/${pid}/fd`)) {
    let target = '';
    try {
      target = readlinkSync(`/proc/${pid}/fd/${fd}`);
    } catch {
      continue; // closed while listed
    }
    fds++;
    if (target.startsWith('socket:')) sockets++;
  }
  return { rssKiB: field(status, 'VmRSS'), threads: field(status, 'Threads'), fds, sockets };
}

/** The sum over several processes (the page may have more than one web process). */
export function total(pids: number[]): ProcFigures {
  const sum = { rssKiB: 0, threads: 0, fds: 0, sockets: 0 };
  for (const pid of pids) {
    const f = figures(pid);
    for (const k of Object.keys(sum) as (keyof ProcFigures)[]) sum[k] += f[k];
  }
  return sum;
}

/** The WebKit processes the program `native` started (by their names). */
export function windowProcesses(native: number): WindowProcesses {
  const children = new Map<number, string>();
  for (const d of readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    const stat = read(`/proc/${d}/stat`);
    if (!stat) continue;
    // comm may hold spaces and parentheses: the fields after it follow the last ')'.
    const close = stat.lastIndexOf(')');
    const ppid = Number(stat.slice(close + 2).split(' ')[1]);
    if (ppid === native) children.set(Number(d), stat.slice(stat.indexOf('(') + 1, close));
  }
  const named = (name: RegExp) => [...children].filter(([, c]) => name.test(c)).map(([pid]) => pid);
  return { native, web: named(/^WebKitWebProces/), network: named(/^WebKitNetworkP/) };
}
