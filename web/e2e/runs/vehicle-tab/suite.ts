// The Vehicle tab of Settings in the real program: ?view=vehicle opens it on the active
// vehicle's nickname; editing the nickname and the units writes the local profile at once and
// tells the rest of the app.
//
// --e2e-args: the cloud suites' {email, password, uid, ...}.
import { createElement } from 'react';
import { createRoot } from 'react-dom/client';
import { AppRoot } from '../../../src/app/AppRoot';
import { getItem, setItem } from '../../../src/core/profileStorage';
import { signInWithPassword } from '../../../src/core/testing/passwordSignIn';
import { createLocalVehicle } from '../../../src/core/VehicleManager';
import { onWindowEvent } from '../../../src/core/windowEvents';
import { args, equal, ok, present, takeOverPage, test, until } from '../../harness';

const a = args<{ email: string; password: string; uid: string }>();

const el = document.createElement('div');
document.body.append(el);
let updates = 0;

function byText<T extends HTMLElement>(selector: string, text: string): T | undefined {
  return [...document.querySelectorAll<T>(selector)].find((b) => b.textContent?.includes(text));
}

// React listens for the native input events, so values are set as a user's typing sets them.
function typeInto(input: HTMLInputElement | HTMLSelectElement, value: string): void {
  const proto = input instanceof HTMLSelectElement ? HTMLSelectElement : HTMLInputElement;
  Object.getOwnPropertyDescriptor(proto.prototype, 'value')?.set?.call(input, value);
  input.dispatchEvent(
    new Event(input instanceof HTMLSelectElement ? 'change' : 'input', { bubbles: true }),
  );
}

const nickname = () =>
  byText<HTMLLabelElement>('label', 'Vessel Nickname')?.parentElement ?? undefined;

test('?view=vehicle opens Settings on "Vehicle" with the vessel\'s nickname', async () => {
  // The page's own app would reload the window on a sign-in change; this suite's root stands in.
  await takeOverPage();
  localStorage.clear();
  equal(await signInWithPassword(a.email, a.password), a.uid, 'signed-in uid');
  setItem('lt_data_owner_uid', a.uid);
  createLocalVehicle('Sea Breeze', 'boat');
  window.history.replaceState(null, '', `${window.location.pathname}?view=vehicle`);
  onWindowEvent('settings_updated', () => {
    updates += 1;
  });
  createRoot(el).render(createElement(AppRoot, { reload: () => undefined }));
  await until(() => nickname() !== undefined, 'the Vessel Nickname field', 15000);
  const tab = present(byText('[role="tab"]', 'Vehicle'), 'the Vehicle tab');
  ok(tab.classList.contains('btn-primary'), 'Vehicle is the primary tab');
  ok(nickname()?.textContent?.includes('Sea Breeze') === true, 'the nickname shown');
});

test('editing the nickname stores each keystroke and says so', async () => {
  const before = updates;
  present(byText<HTMLButtonElement>('button', 'Edit'), 'the Edit button').click();
  await until(() => nickname()?.querySelector('input') != null, 'the nickname input');
  const input = present(nickname()?.querySelector('input'), 'the nickname input');
  typeInto(input, 'Wind Dancer');
  await until(() => getItem('lt_vessel_name') === 'Wind Dancer', 'the stored nickname');
  ok(updates > before, 'a settings_updated event');
  present(byText<HTMLButtonElement>('button', 'Save'), 'the Save button').click();
  await until(() => nickname()?.querySelector('input') == null, 'the field to close');
  ok(nickname()?.textContent?.includes('Wind Dancer') === true, 'the nickname shown after Save');
});

test('choosing metric units stores them and relabels "Match units"', async () => {
  const units = present(
    byText<HTMLLabelElement>('label', 'Units')?.parentElement?.querySelector('select'),
    'the Units select',
  );
  typeInto(units, 'metric');
  await until(() => getItem('lt_unit') === 'metric', 'the stored unit system');
  const temp = present(
    byText<HTMLLabelElement>('label', 'Temperature')?.parentElement?.querySelector('select'),
    'the Temperature select',
  );
  equal(temp.options[0]?.textContent, 'Match units (°C)', 'the first temperature choice');
});
