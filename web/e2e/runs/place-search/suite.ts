// PlaceSearchField in the real program, alone in a bare root, over the place-search stand-in on
// this namespace's loopback (the local deployment's place_search_base). The stand-in's log and
// faults are reached on its control port through the program's LAN road.
//
// --e2e-args: {control} the stand-in's control origin.
import { createElement } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import {
  PlaceSearchField,
  type PlaceSearchFieldProps,
} from '../../../src/planner/PlaceSearchField';
import { createPlaceSearch } from '../../../src/planner/placeSearch';
import { args, equal, ok, same, takeOverPage, test, until } from '../../harness';
import { standInControl } from '../../standInControl';

const { control: controlBase } = args<{ control: string }>();
const control = standInControl(controlBase);

interface Logged {
  method: string;
  path: string;
  query: Record<string, string>;
  headers: Record<string, string | undefined>;
  at: number;
}

const requests = async () => (await control<{ requests: Logged[] }>('GET', 'requests')).requests;

interface Mounted {
  host: HTMLElement;
  root: Root;
  input: HTMLInputElement;
}

// React renders the root on its own schedule: the field is there once its input is.
async function mount(props: Partial<PlaceSearchFieldProps> = {}): Promise<Mounted> {
  const host = document.createElement('div');
  document.body.append(host);
  const root = createRoot(host);
  root.render(createElement(PlaceSearchField, { onSelect: () => undefined, ...props }));
  const find = () => host.querySelector<HTMLInputElement>('input[role="combobox"]');
  await until(() => find() !== null, 'the place search field');
  return { host, root, input: find() as HTMLInputElement };
}

function unmount(m: Mounted): void {
  m.root.unmount();
  m.host.remove();
}

// React listens for the native input events, so the value is set as typing sets it.
function typeInto(input: HTMLInputElement, value: string): void {
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')?.set?.call(input, value);
  input.dispatchEvent(new Event('input', { bubbles: true }));
}

const optionLabels = (m: Mounted) =>
  [...m.host.querySelectorAll('[role="option"] .place-label')].map((e) => e.textContent ?? '');
const alertText = (m: Mounted) => m.host.querySelector('[role="alert"]')?.textContent ?? '';

test('a search goes out through the plug-in road, biased, and lists the matches', async () => {
  await takeOverPage();
  await control('POST', 'reset');
  const m = await mount({ vesselPosition: { lat: 44.01234, lon: -83.45678 } });
  try {
    typeInto(m.input, '  marina   bay ');
    await until(() => optionLabels(m).length > 0, 'the suggestions');
    same(optionLabels(m), ['Marina Bay', 'North Bay Marina'], 'the suggestions');
    ok(m.host.querySelector('[role="listbox"][aria-label="Place suggestions"]'), 'the list box');
    const log = await requests();
    equal(log.length, 1, 'requests');
    const [r] = log;
    same(
      [r?.method, r?.path, r?.query],
      [
        'GET',
        '/api',
        {
          q: 'marina bay',
          limit: '6',
          lat: '44.01234',
          lon: '-83.45678',
          zoom: '12',
          location_bias_scale: '0.4',
        },
      ],
      'the request',
    );
    equal(r?.headers['user-agent'], 'Berthlark (+https://www.berthlark.invalid)', 'User-Agent');
    equal(r?.headers.origin, undefined, 'the Origin header (the page fetch would send one)');
  } finally {
    unmount(m);
  }
});

// The client starts them 1,000 ms apart (its unit tests hold that on a fake clock); the stand-in
// stamps each once its TLS handshake is done, which on a busy machine moves one arrival by up to
// a few hundred ms. A burst would arrive within a few ms.
test('three searches made at once arrive spaced, not in a burst', async () => {
  await control('POST', 'reset');
  const search = createPlaceSearch();
  await Promise.all(['marina', 'dock', 'shore road'].map((q) => search(q)));
  const at = (await requests()).map((r) => r.at);
  equal(at.length, 3, 'requests');
  const gaps = at.slice(1).map((t, i) => t - (at[i] ?? 0));
  ok(
    gaps.every((g) => g >= 500),
    `the gaps between the requests: ${gaps.join(', ')} ms`,
  );
});

test('a 503 shows the failed state', async () => {
  await control('POST', 'reset');
  await control('POST', 'faults', { status: 503, body: 'busy', times: 1 });
  const m = await mount();
  try {
    typeInto(m.input, 'harbourtown');
    await until(() => alertText(m) !== '', 'the failed state');
    ok(alertText(m).startsWith('Couldn’t reach the place lookup.'), alertText(m));
    ok(alertText(m).endsWith(' (Photon HTTP 503)'), alertText(m));
  } finally {
    unmount(m);
  }
});

test('a hung request ends in the time-out text', async () => {
  await control('POST', 'reset');
  await control('POST', 'faults', { hang: true, times: 1 });
  const m = await mount();
  try {
    typeInto(m.input, 'fuel dock');
    await until(() => alertText(m) !== '', 'the failed state', 40_000);
    ok(alertText(m).endsWith(' (Photon request timed out after 8000 ms)'), alertText(m));
  } finally {
    unmount(m);
  }
});
