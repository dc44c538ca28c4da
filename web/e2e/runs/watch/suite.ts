// The anchor watch and the security zone from the page, on the position modules (not the app):
// a bare root runs the GPS loop and both monitors beside the Location and Presence pages. The
// profile holds one NMEA source listening to the lan side's track; once its first position is
// saved, the suite arms both watches by their buttons and follows the track outward.
//
// --e2e-args: {lan}.
import { createElement, Fragment } from 'react';
import { createRoot } from 'react-dom/client';
import { listWatchAlarms } from '../../../src/alarms/watchAlarms';
import { saveDevices } from '../../../src/core/VehicleManager';
import { readVehicleLocation } from '../../../src/position/gpsSmart';
import { LocationPage } from '../../../src/position/LocationPage';
import { PresencePage } from '../../../src/position/PresencePage';
import { useAnchorMonitor } from '../../../src/position/useAnchorMonitor';
import { useGpsSourceLoop } from '../../../src/position/useGpsSourceLoop';
import { useZoneMonitor } from '../../../src/position/useZoneMonitor';
import { args, equal, ok, present, same, sleep, takeOverPage, test, until } from '../../harness';
import { SOURCE_ID, TRACK } from './track';

const a = args<{ lan: string }>();

// Every audio context the alarms make, seen through a subclass of the platform's own.
const Platform = window.AudioContext;
const made: AudioContext[] = [];
// The contexts that were ever running: a context left suspended is a silent alarm.
const ran = new WeakSet<AudioContext>();
class SeenAudioContext extends Platform {
  constructor(options?: AudioContextOptions) {
    super(options);
    made.push(this);
    if (this.state === 'running') ran.add(this);
    this.addEventListener('statechange', () => {
      if (this.state === 'running') ran.add(this);
    });
  }
}
Object.defineProperty(window, 'AudioContext', {
  value: SeenAudioContext,
  configurable: true,
  writable: true,
});

function Watches() {
  useGpsSourceLoop();
  useAnchorMonitor();
  useZoneMonitor();
  return createElement(Fragment, null, createElement(LocationPage), createElement(PresencePage));
}

const card = (name: string) =>
  present(document.querySelector<HTMLElement>(`section[aria-label="${name}"]`), `the card ${name}`);
const badge = (name: string) => card(name).querySelector('.badge')?.textContent ?? '';

// Clicks a card's button once React has rendered it.
async function click(cardName: string, label: string): Promise<void> {
  const find = () =>
    [...card(cardName).querySelectorAll('button')].find((b) => b.textContent === label);
  await until(() => find() !== undefined, `the button "${label}"`, 30_000);
  present(find(), `the button "${label}"`).click();
}

test(
  'the first position of the NMEA source is saved',
  async () => {
    await takeOverPage();
    localStorage.clear();
    sessionStorage.clear();
    const host = document.createElement('div');
    document.body.append(host);
    createRoot(host).render(createElement(Watches));
    saveDevices([
      {
        id: SOURCE_ID,
        type: 'gps_source',
        role: 'GPS',
        name: 'Boat NMEA',
        enabled: true,
        gpsSource: 'nmea',
        gpsHost: a.lan,
        gpsPort: 10110,
        gpsProtocol: 'tcp',
        gpsPollSec: 120,
        gpsMode: 'listen',
      },
    ]);
    const first = TRACK[0] as (typeof TRACK)[number];
    await until(
      () => {
        const at = readVehicleLocation();
        return at?.src === 'nmea' && Math.abs(at.lon - first.lon) < 1e-5;
      },
      "the track's first position in the store",
      45_000,
    );
  },
  { timeoutMs: 180_000 },
);

test('arming both watches from their cards reads "Holding" and "Armed"', async () => {
  await click('Anchor alarm', '⚓ Arm anchor alarm');
  await click('Presence', '👋 Leaving — arm zone here');
  await until(() => badge('Anchor alarm') === 'Holding', 'the anchor card to hold', 30_000);
  await until(() => badge('Theft security zone') === 'Armed', 'the zone card armed', 30_000);
  same(listWatchAlarms(), [], 'watch alarms');
});

test(
  'the 80 m step drags the anchor with a running siren, and the zone stays armed',
  async () => {
    const before = made.length;
    await until(() => badge('Anchor alarm') === 'Dragging', 'the anchor card to drag', 120_000);
    equal(badge('Theft security zone'), 'Armed', 'the zone badge');
    same(
      listWatchAlarms().map((w) => w.kind),
      ['anchor'],
      'watch alarms',
    );
    ok(made.length > before, 'an alarm sound was made');
    const siren = made[before] as AudioContext;
    await until(() => ran.has(siren), `the siren context to run (${siren.state})`, 20_000);
  },
  { timeoutMs: 180_000 },
);

test(
  'the 300 m step breaches the zone; the registry lists the anchor before the zone',
  async () => {
    await until(() => badge('Theft security zone') === 'Breach', 'the zone to breach', 120_000);
    await until(
      () => listWatchAlarms().length === 2,
      `both watch alarms: ${JSON.stringify(listWatchAlarms())}`,
      10_000,
    );
    same(
      listWatchAlarms().map((w) => w.kind),
      ['anchor', 'zone'],
      'watch alarms',
    );
    // The breach's notification goes out on its own after the badge; the page stays up a moment
    // so it reaches the recorder before the program ends.
    await sleep(3000);
  },
  { timeoutMs: 180_000 },
);
