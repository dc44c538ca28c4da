// The bridge modules in the app side of a harness pair, with the device stand-in on the lan
// side (its routes in device.json), the https fixture on loopback and the link recorder as the
// desktop's handler.
import { defineRun } from '../../runner/manifest.js';
import { fixtureInfo, httpsFixture } from '../../standins/https.js';
import { deviceStandIn } from '../../standins/device.js';

export default defineRun({
  shape: 'pair',
  timeLimit: 900,
  links: true,
  standIns: [
    httpsFixture('bridge-modules: the https fixture starts'),
    deviceStandIn({ passes: 'bridge-modules: the device stand-in starts on the lan side' }),
  ],
  steps: async (run) => {
    const f = fixtureInfo(run);
    const json = {
      localIpv4s: ['10.213.0.1'],
      lan: { device: '10.213.0.7' },
      https: { port: f.https, control: f.control },
      opener: true,
    };
    // The suite runs while the runner clicks and counts windows.
    const suite = run.startSuite('bridge-modules', json, {
      env: { BERTHLARK_TEST_CA_FILE: run.work('fixture/trusted-ca.pem') },
    });
    await run.clickAt(suite.out, 'bridge: click 1').catch((e: Error) => {
      run.fail('bridge-modules: the suite asks for its click', e.message);
    });
    await run.oneWindowAt('bridge-modules', suite.out, 'bridge: count the windows');
    await run.suiteEnded('bridge-modules', suite);
  },
  after: async (run) => {
    await run.checkCmd(
      "bridge-modules: the device stand-in's log shows the requests as sent, and none for /x",
      ['node', run.here('device-log.mjs'), run.work('device.log')],
    );
    await new Promise((r) => setTimeout(r, 500)); // the handler runs on its own
    await run.check('bridge-modules: the recorder got the help link alone', () =>
      run.sameLines(run.work('opened.txt'), ['https://example.test/help']),
    );
  },
});
