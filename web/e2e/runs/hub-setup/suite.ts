// From the "Hub" tile to a hub signed to the vehicle: the scan lists this computer's hub, it is
// named and set up, the hub holds exactly the credential the cloud issued, and the Devices tab
// lists it. Credentials are compared by fingerprint, never printed.
//
// --e2e-args: the cloud suites' {email, password, uid, vid}.
import { getDevices } from '../../../src/core/VehicleManager';
import { standInControl } from '../../standInControl';
import { args, equal, ok, present, same, test, until } from '../../harness';
import {
  byText,
  clickWhenReady,
  fieldOf,
  openHubWizard,
  shown,
  signInOnVehicle,
  type CloudArgs,
} from './wizard';

const a = args<CloudArgs>();
const hub = standInControl('http://127.0.0.1:8723');
const cloud = standInControl('http://127.0.0.1:8787');
// Another id than the seeded vehicle's hub record, so the new row is the wizard's own.
const HUB_ID = 'hub_e2esetup1';
const NAME = 'Hub — this computer';

test('signed in as the vehicle’s owner, with an unclaimed hub answering on this computer', async () => {
  await signInOnVehicle(a);
  const state = await hub<{ registered: boolean; adoptable: boolean }>('POST', 'state', {
    hubId: HUB_ID,
  });
  same([state.registered, state.adoptable], [false, true], 'the hub is unclaimed');
});

test(
  'the scan lists this computer’s hub, ready to add, and the set-up signs it to the vehicle',
  async () => {
    await openHubWizard();
    await until(() => shown('Ready to add · hub 2.4.1'), 'the scan’s answer', 60_000);
    const row = present(byText<HTMLButtonElement>('li button', 'Ready to add'), 'the hub row');
    equal(row.querySelector('strong')?.textContent, 'This computer', 'its host');
    row.click();
    await until(() => fieldOf('What should this hub be called?') !== null, 'the naming step');
    equal(fieldOf('What should this hub be called?')?.value, NAME, 'the prefilled name');
    await clickWhenReady('button', 'Add this hub');
    await until(
      () => shown(`${NAME} is set up and signed to this vehicle.`),
      'the done step',
      60_000,
    );
    await clickWhenReady('button', 'Done');
  },
  { timeoutMs: 180_000 },
);

test('the hub holds the credential the cloud issued for it, on this vehicle', async () => {
  const state = await hub<{ registered: boolean; vid: string; name: string; token: string | null }>(
    'GET',
    'state',
  );
  same([state.registered, state.vid, state.name], [true, a.vid, NAME], 'the hub’s state');
  const { enrolments } = await cloud<{
    enrolments: { vid: string; deviceId: string; token: string; revoked: boolean }[];
  }>('GET', 'agent');
  const issued = enrolments.filter((e) => e.deviceId === HUB_ID);
  same(
    issued.map((e) => [e.vid, e.revoked]),
    [[a.vid, false]],
    'one credential for the hub',
  );
  ok(state.token !== null && state.token === issued[0]?.token, 'the hub holds that credential');
  const record = getDevices().find((d) => d.id === HUB_ID);
  same(
    [record?.type, record?.role, record?.name, record?.hubRole, record?.netAgentEnrolled],
    ['network_device', 'Hub', NAME, true, true],
    'the device record',
  );
});

test('the Devices tab lists the new hub', async () => {
  await clickWhenReady('[role="tab"]', 'Configuration');
  await until(
    () => [...document.querySelectorAll('body *')].some((e) => e.textContent === NAME),
    'the new hub in the list',
  );
});
