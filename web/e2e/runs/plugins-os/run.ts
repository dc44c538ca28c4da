// The OS plug-in's architecture, as the machine names it.
import { arch } from 'node:os';
import { defineRun } from '../../runner/manifest.js';

const machine = { x64: 'x86_64', arm64: 'aarch64' } as Record<string, string>;

export default defineRun({
  shape: 'single',
  timeLimit: 900,
  args: () => ({ arch: machine[arch()] ?? arch() }),
});
