// The position-wizards run's steps (run.ts): the dev account opens Settings → Devices → "+ Add a
// device" → "GPS / Location", picks NMEA, tests the stand-in's feed and adds it; the device list
// then shows the new source. Each step is one case.
import type { Run } from '../../runner/context.js';
import { signInAsDevStep } from '../../runner/devSeed.js';
import { STEP_WAIT_MS, until, type Page } from '../../runner/page.js';
import { openProgram, runSteps, type Driven, type Step } from '../../runner/program.js';
import type { Session } from '../../runner/webdriver.js';
import { TRACK_TEXT } from './track.js';

// This build has no location service: "This phone / device" is not among them.
const KINDS = ['Peplink router GPS', 'Cradlepoint router GPS', 'NMEA 0183 over TCP/UDP'];
const NO_LOCATION = "This computer's location service is only available in the macOS build.";
const PHONE_ID = 'tqm_gps_phone0elsewh';

interface World {
  session: Session;
  page: Page;
  sourceId?: string;
}

interface StoredSource {
  id: string;
  type?: string;
  gpsSource?: string;
  gpsHost?: string;
  gpsPort?: number;
  gpsProtocol?: string;
  gpsMode?: string;
}

function check(ok: unknown, what: string): asserts ok {
  if (!ok) throw new Error(what);
}

async function devices(page: Page): Promise<StoredSource[]> {
  return JSON.parse((await page.storage('lt_devices')) ?? '[]') as StoredSource[];
}

function steps(): Step<World>[] {
  return [
    signInAsDevStep(),
    {
      title:
        'Settings → Devices → "GPS / Location" offers the router and NMEA kinds, not this computer',
      async run({ page }) {
        await page.run(
          `window.dispatchEvent(new CustomEvent('navigate_view', { detail: 'devices' }));`,
        );
        await page.clickText('+ Add a device', { selector: '[role=tab]' });
        await page.clickText('GPS / Location', { selector: 'button.tile-btn' });
        await page.waitText('Add GPS / Location Source');
        const offered = await page.run<{ label: string; enabled: boolean }[]>(
          `return [...document.querySelectorAll('[role=dialog] button strong')].map((s) => ({
             label: s.textContent.trim(), enabled: !s.closest('button').disabled }));`,
        );
        check(
          JSON.stringify(offered) ===
            JSON.stringify(KINDS.map((label) => ({ label, enabled: true }))),
          `the kinds offered: ${JSON.stringify(offered)}`,
        );
      },
    },
    {
      title: `NMEA at 127.0.0.1:10110 over TCP: "🧪 Test" shows "✓ Fix acquired: ${TRACK_TEXT}"`,
      async run({ page }) {
        await page.clickText('NMEA 0183 over TCP/UDP');
        await page.fillField('Source address', '127.0.0.1');
        await page.fillField('Port', '10110');
        await page.choose('Protocol', 'TCP (connect to the source)');
        await page.clickText('🧪 Test', { selector: 'button' });
        await page.waitText(`✓ Fix acquired: ${TRACK_TEXT}`, STEP_WAIT_MS);
      },
    },
    {
      title: '"Add Source" shows "GPS Source Added!" and stores the NMEA source',
      async run(w) {
        const { page } = w;
        const before = new Set((await devices(page)).map((d) => d.id));
        await page.clickText('Add Source', { selector: 'button' });
        await page.waitText('GPS Source Added!');
        const added = (await devices(page)).filter((d) => !before.has(d.id));
        check(added.length === 1, `new records: ${JSON.stringify(added)}`);
        const [source] = added as [StoredSource];
        check(/^tqm_gps_[a-z0-9]{9}$/.test(source.id), `its id: ${source.id}`);
        check(
          source.type === 'gps_source' &&
            source.gpsSource === 'nmea' &&
            source.gpsHost === '127.0.0.1' &&
            source.gpsPort === 10110 &&
            source.gpsProtocol === 'tcp' &&
            source.gpsMode === 'poll',
          `the record: ${JSON.stringify(source)}`,
        );
        w.sourceId = source.id;
        await page.clickText('Done', { selector: 'button' });
        await page.waitGone('GPS Source Added!');
      },
    },
    {
      title: 'The device list shows the new source under "Location / GPS"',
      async run({ page, sourceId }) {
        check(sourceId, 'no source was added');
        await page.clickText('Configuration', { selector: '[role=tab]' });
        const row = await until('the new row', () =>
          page.run<{ text: string; group: string | null } | null>(
            `const r = document.querySelector('[data-testid="device-row-' + arguments[0] + '"]');
             return r ? { text: r.innerText, group: r.closest('section').getAttribute('aria-label') } : null;`,
            sourceId,
          ),
        );
        check(
          row.group === 'Location / GPS' &&
            row.text.includes('NMEA 0183 over TCP/UDP') &&
            row.text.includes('📡 GPS Source · 127.0.0.1'),
          `the row reads: ${JSON.stringify(row)}`,
        );
      },
    },
    {
      title:
        'An existing "This phone / device" source says this computer has no location in this build',
      async run({ page }) {
        // One added before this build left the kind out, kept in this computer's device list.
        const phone = {
          id: PHONE_ID,
          type: 'gps_source',
          role: 'GPS',
          name: 'Skipper’s phone',
          enabled: true,
          gpsSource: 'phone',
          gpsMode: 'poll',
          gpsInstallId: 'inst_earlier00001',
        };
        await page.run(
          `const list = JSON.parse(localStorage.getItem('lt_devices') || '[]');
           list.push(arguments[0]);
           localStorage.setItem('lt_devices', JSON.stringify(list));
           window.dispatchEvent(new Event('settings_updated'));`,
          phone,
        );
        await until('the phone source here', async () =>
          (await devices(page)).some((d) => d.id === PHONE_ID),
        );
        await page.clickCss(
          `[data-testid="device-row-${PHONE_ID}"] button[title="Device Settings"]`,
        );
        await page.waitText(`⚠️ ${NO_LOCATION}`);
        await page.clickText('🧪 Test GPS', { selector: 'button' });
        // The test's own line gives the shell's answer; no permission can be asked for.
        await until(
          'the test line',
          async () =>
            (await page.run<number>(
              'return [...document.querySelectorAll("[role=status]")].filter((e) => e.textContent.includes(arguments[0])).length;',
              NO_LOCATION,
            )) >= 2,
        );
        check(
          !(await page.bodyText()).includes('Location permission denied'),
          'no permission text',
        );
      },
    },
  ];
}

export async function positionWizards(run: Run, driven: Driven): Promise<void> {
  const w = await runSteps(run, steps(), { open: () => openProgram(driven) });
  await w?.session.close().catch(() => undefined);
}
