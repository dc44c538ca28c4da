// Native events in the test host: emitted from a worker thread, delivered to the page as
// data in emit order, never as script.
import { equal, ok, present, same, sleep, test, until } from '../../harness';

const ipc = present(window.__BERTHLARK_IPC__, '__BERTHLARK_IPC__');

interface Emitted {
  event: string;
  payload: unknown;
}

function emit(events: Emitted[]): Promise<unknown> {
  return ipc.invoke('e2e_emit', { events: JSON.stringify(events) });
}

// Values a device on the LAN could send; none of them may run.
const hostile = {
  device: 'pump "aft" \'2\'',
  event: '</script><script>window.__injected = 1</script>',
  ip: 'line\u2028break\u2029para\u0000nul',
  vid: '"); alert(1); //',
};

test('flood-alarm (null) arrives before shelly-local-event, whose payload is unchanged', async () => {
  const alerts: unknown[] = [];
  const realAlert = window.alert;
  window.alert = (m?: unknown) => void alerts.push(m);
  const got: BerthlarkEvent[] = [];
  const offFlood = await ipc.listen('flood-alarm', (e) => got.push(e));
  const offShelly = await ipc.listen('shelly-local-event', (e) => got.push(e));
  try {
    equal(
      await emit([
        { event: 'flood-alarm', payload: null },
        { event: 'shelly-local-event', payload: hostile },
      ]),
      null,
      'e2e_emit answer',
    );
    await until(() => got.length >= 2, 'two events');
    await sleep(200);
  } finally {
    offFlood();
    offShelly();
    window.alert = realAlert;
  }
  same(
    got.map((e) => e.event),
    ['flood-alarm', 'shelly-local-event'],
    'event order',
  );
  const [flood, shelly] = [present(got[0], 'flood-alarm'), present(got[1], 'shelly-local-event')];
  same(Object.keys(flood), ['event', 'id', 'payload'], 'keys of the handler argument');
  equal(flood.payload, null, 'flood-alarm payload');
  same(Object.keys(shelly.payload as object), ['device', 'event', 'ip', 'vid'], 'payload keys');
  same(shelly.payload, hostile, 'shelly-local-event payload');
  same(alerts, [], 'alerts run');
  equal((window as { __injected?: unknown }).__injected, undefined, 'injected script');
});

test('payload keys keep the order they were emitted in', async () => {
  const got: unknown[] = [];
  const off = await ipc.listen('shelly-local-event', (e) => got.push(e.payload));
  const reversed = { vid: 'v_1', ip: '10.0.0.5', event: 'flood', device: 'd1' };
  await emit([{ event: 'shelly-local-event', payload: reversed }]);
  await until(() => got.length === 1, 'the event');
  off();
  same(Object.keys(got[0] as object), ['vid', 'ip', 'event', 'device'], 'payload keys');
});

test('300 nmea-data events from one thread arrive in emit order', async () => {
  const texts: string[] = [];
  const off = await ipc.listen('nmea-data', (e) =>
    texts.push((e.payload as { text: string }).text),
  );
  const events = Array.from({ length: 300 }, (_, i) => ({
    event: 'nmea-data',
    payload: { id: 'gps', text: `$GPGGA,${i}*00\r\n` },
  }));
  await emit(events);
  await until(() => texts.length === 300, '300 events');
  off();
  same(
    texts,
    events.map((e) => e.payload.text),
    'texts in order',
  );
});

test('each listener gets its own id, and unlisten stops its deliveries', async () => {
  const a: BerthlarkEvent[] = [];
  const b: BerthlarkEvent[] = [];
  const offA = await ipc.listen('flood-alarm', (e) => a.push(e));
  const offB = await ipc.listen('flood-alarm', (e) => {
    b.push(e);
    throw new Error('a failing handler must not stop the others');
  });
  await emit([{ event: 'flood-alarm', payload: null }]);
  await until(() => a.length === 1 && b.length === 1, 'one event for each listener');
  const [idA, idB] = [present(a[0], 'event of a').id, present(b[0], 'event of b').id];
  ok(idA !== idB, `both listeners got id ${idA}`);
  offA();
  await emit([{ event: 'flood-alarm', payload: null }]);
  await until(() => b.length === 2, 'the second event');
  await sleep(100);
  equal(a.length, 1, 'deliveries after unlisten');
  offB();
});

test('an event nobody listens to is dropped, and listen needs a function', async () => {
  await emit([{ event: 'nmea-data', payload: { id: 'x', text: 'y' } }]);
  const e = await ipc.listen('flood-alarm', 1 as unknown as () => void).then(
    () => 'resolved',
    (err: unknown) => err,
  );
  equal(typeof e, 'string', 'rejection of listen without a handler');
});
