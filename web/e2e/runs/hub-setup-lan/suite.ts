// The address road of "Add a Hub" against a hub on another machine of the network (the lan side
// of the pair): a hub whose set-up window closed is listed as such, an address where nothing
// answers says so, and an adoptable hub is set up and becomes the app's hub host.
//
// --e2e-args: the cloud suites' {email, password, uid, vid}.
import { getItem } from '../../../src/core/profileStorage';
import { standInControl } from '../../standInControl';
import { args, equal, present, same, test, until } from '../../harness';
import {
  byText,
  clickWhenReady,
  fieldOf,
  openHubWizard,
  shown,
  signInOnVehicle,
  typeInto,
  type CloudArgs,
} from '../hub-setup/wizard';

const a = args<CloudArgs>();
const HUB = '10.213.0.7';
// On the harness subnet, with nothing behind it.
const NOBODY = '10.213.0.99';
const hub = standInControl(`http://${HUB}:8723`);

async function findByAddress(address: string): Promise<void> {
  await clickWhenReady('button', 'Enter an address');
  const field = present(fieldOf('Hub address on your network'), 'the address field');
  typeInto(field, address);
  await clickWhenReady('button', 'Find this hub');
}

const rows = () =>
  [...document.querySelectorAll('li button')].map((b) => [
    b.querySelector('strong')?.textContent,
    b.querySelector('div')?.textContent,
  ]);

test('signed in as the vehicle’s owner; the lan hub’s set-up window has closed', async () => {
  await signInOnVehicle(a);
  const state = await hub<{ adoptable: boolean }>('POST', 'state', { adoptable: false });
  equal(state.adoptable, false, 'the window is closed');
});

test(
  'a hub whose window closed is listed as "Setup window closed", not as an error',
  async () => {
    await openHubWizard();
    // The scan of the harness's network comes first.
    await until(() => shown('Enter an address'), 'the scan’s end', 120_000);
    await findByAddress(HUB);
    await until(() => !shown('Checking…') && rows().length > 0, 'the address’s answer');
    same(rows(), [[HUB, 'Setup window closed · hub 2.4.1']], 'the list');
  },
  { timeoutMs: 180_000 },
);

test('an address where nothing answers says so', async () => {
  await findByAddress(NOBODY);
  await until(
    () =>
      shown(
        `Nothing answered as a hub at ${NOBODY}. Check the address, and that the hub service is running there.`,
      ),
    'the nothing-answered text',
    30_000,
  );
});

test(
  'an adoptable hub at an address is set up, and becomes the hub host',
  async () => {
    await hub('POST', 'state', { adoptable: true });
    const field = present(fieldOf('Hub address on your network'), 'the address field');
    typeInto(field, HUB);
    await clickWhenReady('button', 'Find this hub');
    await until(() => shown(`Signing the hub at ${HUB} to this vehicle.`), 'the naming step');
    equal(fieldOf('What should this hub be called?')?.value, `Hub — ${HUB}`, 'the prefilled name');
    await clickWhenReady('button', 'Add this hub');
    await until(
      () => shown(`Hub — ${HUB} is set up and signed to this vehicle.`),
      'the done step',
      60_000,
    );
    equal(getItem('lt_hub_host'), HUB, 'lt_hub_host');
    const state = await hub<{ registered: boolean; vid: string; token: string | null }>(
      'GET',
      'state',
    );
    same([state.registered, state.vid, state.token !== null], [true, a.vid, true], 'the hub');
    present(byText<HTMLButtonElement>('button', 'Done'), 'Done').click();
  },
  { timeoutMs: 180_000 },
);
