// The page subscribes to nmea-data and starts a listener on the lan-side stand-in: every chunk
// arrives as data in payload.text, character for character, and nothing after the stop.
//
// --e2e-args: {lan: the lan side's address}.
import { invokeNative, listenNative } from '../../../src/bridge/linktapHttp';
import { args, equal, ok, sleep, test, until } from '../../harness';
import { HOSTILE_LINE } from './line';

interface Args {
  lan: string;
}

interface NmeaData {
  id: string;
  text: string;
}

const a = args<Args>();
const seen: NmeaData[] = [];
const scriptsAtStart = document.scripts.length;
const textOf = (id: string) =>
  seen
    .filter((d) => d.id === id)
    .map((d) => d.text)
    .join('');

test(
  'a hostile line from the lan side arrives in payload.text as data',
  async () => {
    await listenNative<NmeaData>('nmea-data', (e) => seen.push(e.payload));
    const reply = await invokeNative('start_nmea_listener', {
      id: 'e2e',
      host: a.lan,
      port: 10110,
      protocol: 'tcp',
    });
    equal(reply, null, 'the start answer');
    const line = `${HOSTILE_LINE}\r\n`;
    await until(() => textOf('e2e').length >= 3 * line.length, 'three lines in the page', 30000);
    const text = textOf('e2e');
    const whole = text.slice(0, text.length - (text.length % line.length));
    equal(whole, line.repeat(whole.length / line.length), 'the lines, character for character');
    ok(
      seen.every((d) => Object.keys(d).join() === 'id,text'),
      `payload fields: ${JSON.stringify(seen[0])}`,
    );
    equal((window as { __pwned?: unknown }).__pwned, undefined, 'window.__pwned');
    equal(document.scripts.length, scriptsAtStart, 'script elements in the page');
  },
  { timeoutMs: 45000 },
);

test(
  'after stop_nmea_listener nothing more arrives',
  async () => {
    equal(await invokeNative('stop_nmea_listener', { id: 'e2e' }), null, 'the stop answer');
    await sleep(3000); // the listener sees its flag within a read time-out
    const settled = seen.length;
    await sleep(3000);
    equal(seen.length, settled, 'events after the stop');
    equal(await invokeNative('stop_nmea_listener', { id: 'never' }), null, 'an unknown id');
  },
  { timeoutMs: 20000 },
);
