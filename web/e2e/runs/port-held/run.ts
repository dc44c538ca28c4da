// Port 3030 held by another program: the program opens its window all the same, answers its
// address facilities, and leaves the holder every connection.
import { drive } from '../../runner/drive.js';
import { readText, Refusal } from '../../runner/context.js';
import { defineRun } from '../../runner/manifest.js';

export default defineRun({
  shape: 'single',
  addresses: ['veth0=192.168.77.2/24'],
  timeLimit: 900,
  standIns: [
    {
      name: 'holder',
      passes: 'port-held: the holder takes 0.0.0.0:3030',
      command: (run) => [
        'node',
        `${run.root}/web/e2e/standins/listen.mjs`,
        '--host',
        '0.0.0.0',
        '--port',
        '3030',
        '--log',
        run.work('holder.log'),
        '--marker',
        'held by the test',
      ],
    },
  ],
  steps: (run) =>
    drive(run, 'port-held', {
      listenerMarker: 'held by the test',
      ipv4s: ['192.168.77.2'],
      ip: '192.168.77.2',
    }),
  after: async (run) => {
    await run.check('port-held: the holder answered every connection', () => {
      const log = readText(run.work('holder.log'));
      const connections = log.split('"kind":"connection"').length - 1;
      const requests = log.split('"kind":"request"').length - 1;
      if (connections === 0 || connections !== requests)
        throw new Refusal(`${connections} connections, ${requests} requests`);
    });
  },
});
