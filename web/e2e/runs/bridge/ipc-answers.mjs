// Runs every case of the shared refusal file through berthlark-ipc and prints the answers as
// the bridge suite's arguments: {"ipc": [{"error": text} | {"value": json}, ...]}.
//   node ipc-answers.mjs BERTHLARK_IPC CASES.json
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';

const [tool, file] = process.argv.slice(2);
const cases = JSON.parse(readFileSync(file, 'utf8'));
const ipc = cases.map((c) => {
  const r = spawnSync(tool, [c.cmd, JSON.stringify(c.args)], { encoding: 'utf8', timeout: 20000 });
  if (r.status === 0) return { value: JSON.parse(r.stdout) };
  if (r.status === 1) return { error: r.stderr.replace(/\n$/, '') };
  throw new Error(`berthlark-ipc ${c.cmd} ended with ${r.status ?? r.signal}: ${r.stderr}`);
});
console.log(JSON.stringify({ ipc }));
