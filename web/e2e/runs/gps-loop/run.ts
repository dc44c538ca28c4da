// The GPS source loop in the real program, in a harness pair: the cloud stand-ins (seeded with the
// dev account) on the app side's loopback; on the lan side the NMEA stand-in's track on
// 10.213.0.7:10110 and a Cradlepoint on 10.213.0.7:80. The page runs the loop on two sources of
// the Dev Boat, one listening to the feed and one polling the router, and checks what reached the
// position store, the cloud and the router.
import { readText, Refusal } from '../../runner/context.js';
import { defineRun } from '../../runner/manifest.js';
import { SOURCE_IDS, TRACK } from './track.js';

interface ShellyReport {
  vid: string;
  device: string;
  event: string;
  params: [string, string][];
}

interface RouterLogEntry {
  httpMethod: string;
  path: string;
  headers: Record<string, string>;
  status: number | null;
}

export default defineRun({
  shape: 'pair',
  timeLimit: 600,
  cloud: { seed: 'dev' },
  standIns: [
    {
      name: 'routers',
      side: 'lan',
      passes: 'gps-loop: the Cradlepoint stand-in starts on the lan side',
      command: (run) => run.routersStandIn(),
      ready: (run) => run.work('routers.ready'),
    },
    {
      name: 'nmea',
      side: 'lan',
      passes: 'gps-loop: the NMEA stand-in streams its track on the lan side',
      command: (run) =>
        run.nmeaStandIn({
          tcp: [{ listen: `${run.lanAddr}:10110`, modes: [{ mode: 'track', steps: TRACK }] }],
        }),
    },
  ],
  steps: async (run) => {
    const cloud = await run.cloudArgs();
    await run.pageSuite('gps-loop', { ...cloud, lan: run.lanAddr });
    await run.check(
      'gps-loop: the cloud stand-in keeps a gps.measurement of each source',
      async () => {
        const r = await fetch(`${process.env.BERTHLARK_CLOUD_BASE}/__testbed/shelly/reports`, {
          signal: AbortSignal.timeout(10_000),
        });
        const { reports } = (await r.json()) as { reports: ShellyReport[] };
        const measured = reports.filter(
          (x) =>
            x.vid === cloud.vid &&
            x.event === 'gps.measurement' &&
            x.params
              .map(([name]) => name)
              .join()
              .startsWith('lat,lon'),
        );
        const devices = new Set(measured.map((x) => x.device));
        for (const id of [SOURCE_IDS.nmea, SOURCE_IDS.router]) {
          if (!devices.has(id)) throw new Refusal(`no report of ${id}: ${JSON.stringify(reports)}`);
        }
      },
    );
    await run.check('gps-loop: the Cradlepoint stand-in logged the GET of its position', () => {
      const gets = readText(run.work('routers.log'))
        .split('\n')
        .filter(Boolean)
        .map((l) => JSON.parse(l) as RouterLogEntry)
        .filter((e) => e.httpMethod === 'GET' && e.path === '/api/status/gps');
      if (gets.length === 0) throw new Refusal('no GET /api/status/gps in routers.log');
      if (!gets.every((e) => e.status === 200 && e.headers.authorization?.startsWith('Basic ')))
        throw new Refusal(`not every GET signed in and answered: ${JSON.stringify(gets)}`);
    });
  },
});
