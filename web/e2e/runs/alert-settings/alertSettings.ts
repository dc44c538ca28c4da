// The alert settings panels in the real program on the local deployment, signed in as the dev
// account. Phase "edit": Devices → "Advanced Options" takes the AGM preset at 24 V, which the
// sync pushes to the vehicle document; the Notifications tab shows the stand-in's allowance, adds
// Mom's e-mail address (its consent request goes out, the list reaches the document) and sets the
// alarm choices. Phase "restart", in a new start of the program: the alarm choices are back.
//
// --e2e-args: the cloud suites' {email, password, uid, vid, firestore, projectId}, `phase` and,
// for "edit", the allowance's `resetsAt`.
import { createElement } from 'react';
import { createRoot } from 'react-dom/client';
import { AppRoot } from '../../../src/app/AppRoot';
import { getItem, setItem } from '../../../src/core/profileStorage';
import { signInWithPassword } from '../../../src/core/testing/passwordSignIn';
import { formatDateInZone } from '../../../src/core/vehicleLocation';
import type { CloudArgs } from '../../cloudPage';
import { args, equal, ok, present, same, takeOverPage, test, until } from '../../harness';

interface Args extends CloudArgs {
  vesselName: string;
  phase: 'edit' | 'restart';
  resetsAt?: number;
}

const a = args<Args>();
const el = document.createElement('div');
document.body.append(el);

const region = (name: string) =>
  document.querySelector<HTMLElement>(`section[aria-label="${name}"]`) ??
  [...document.querySelectorAll<HTMLElement>('section[aria-labelledby]')].find(
    (s) => document.getElementById(s.getAttribute('aria-labelledby') ?? '')?.textContent === name,
  );

function byText<T extends HTMLElement>(root: ParentNode, selector: string, text: string) {
  return [...root.querySelectorAll<T>(selector)].find((e) => e.textContent?.trim() === text);
}

/** The control a label of `root` names. */
function field<T extends HTMLElement>(root: ParentNode, label: string): T {
  const l = present(byText<HTMLLabelElement>(root, 'label', label), `the label "${label}"`);
  return present(document.getElementById(l.htmlFor) as T | null, `the field "${label}"`);
}

// React listens for the native input events, so values are set as a user's typing sets them.
function enter(input: HTMLInputElement | HTMLSelectElement, value: string): void {
  const proto = input instanceof HTMLSelectElement ? HTMLSelectElement : HTMLInputElement;
  Object.getOwnPropertyDescriptor(proto.prototype, 'value')?.set?.call(input, value);
  input.dispatchEvent(
    new Event(input instanceof HTMLSelectElement ? 'change' : 'input', { bubbles: true }),
  );
}

function clickTab(name: string): void {
  present(byText<HTMLElement>(document, '[role="tab"]', name), `the tab "${name}"`).click();
}

/** The vehicle document's text fields as the Firestore stand-in holds them (read as its owner). */
async function vehicleDoc(): Promise<Record<string, string>> {
  const doc = `${a.firestore}/v1/projects/${a.projectId}/databases/(default)/documents/vehicles/${a.vid}`;
  const r = await fetch(doc, { headers: { Authorization: 'Bearer owner' } });
  if (!r.ok) throw new Error(`reading ${a.vid}: HTTP ${r.status}`);
  const { fields = {} } = (await r.json()) as {
    fields?: Record<string, { stringValue?: string }>;
  };
  return Object.fromEntries(
    Object.entries(fields)
      .filter(([, v]) => typeof v.stringValue === 'string')
      .map(([k, v]) => [k, v.stringValue as string]),
  );
}

async function docUntil(done: (d: Record<string, string>) => boolean, what: string, ms = 30_000) {
  const end = Date.now() + ms;
  let last = await vehicleDoc();
  while (!done(last)) {
    if (Date.now() > end) throw new Error(`gave up waiting for ${what}: ${JSON.stringify(last)}`);
    await new Promise((r) => setTimeout(r, 250));
    last = await vehicleDoc();
  }
  return last;
}

function openApp(view: string): void {
  window.history.replaceState(null, '', `${window.location.pathname}?view=${view}`);
  createRoot(el).render(createElement(AppRoot, { reload: () => undefined }));
}

const alarms = () => present(region('Alarms on this device'), '"Alarms on this device"');

const BATTERY = [
  ['Critical Voltage', 'lt_batt_crit_v', '23.6'],
  ['Low Voltage', 'lt_batt_low_v', '24'],
  ['Normal Voltage', 'lt_batt_normal_v', '25.6'],
  ['Charging', 'lt_batt_charge_v', '27.2'],
  ['Over Voltage', 'lt_batt_over_v', '29.4'],
] as const;

if (a.phase === 'edit') {
  test(
    'Devices → "Advanced Options": "AGM (Sealed)" at 24 V fills the five thresholds',
    async () => {
      await takeOverPage();
      localStorage.clear();
      sessionStorage.clear();
      equal(await signInWithPassword(a.email, a.password), a.uid, 'signed-in uid');
      setItem('lt_data_owner_uid', a.uid);
      openApp('devices');
      // Until the account's boat is chosen and its document has answered, the page shows a
      // placeholder vehicle, which gives way to it unsaved: an edit there would be lost.
      await until(
        () =>
          getItem('lt_active_vehicle_id') === a.vid &&
          getItem('lt_my_role') !== null &&
          getItem('lt_vessel_name') === a.vesselName,
        "the dev boat's document",
        60_000,
      );
      await until(
        () => !!byText(document, '[role="tab"]', 'Advanced Options'),
        'the sub-tabs',
        30_000,
      );
      clickTab('Advanced Options');
      await until(() => !!region('Batteries'), 'the Batteries card');
      const batteries = present(region('Batteries'), 'the Batteries card');
      enter(field<HTMLSelectElement>(batteries, 'Battery Type'), 'agm');
      enter(field<HTMLSelectElement>(batteries, 'System Voltage'), '24');
      await until(
        () =>
          BATTERY.every(([label, , v]) => field<HTMLInputElement>(batteries, label).value === v),
        'the preset in the fields',
      );
    },
    { timeoutMs: 60_000 },
  );

  test(
    'the vehicle document soon holds the battery type, the system and the five values',
    async () => {
      const doc = await docUntil(
        (d) => d.lt_batt_type === 'agm' && d.lt_batt_system_v === '24',
        'the preset in the document',
      );
      same(
        BATTERY.map(([, key]) => Number(doc[key])),
        BATTERY.map(([, , v]) => Number(v)),
        'the battery thresholds',
      );
    },
    { timeoutMs: 45_000 },
  );

  test(
    'Notifications: the allowance line reads the stand-in’s record',
    async () => {
      clickTab('Notifications');
      const line = `12 of 100 alerts sent this month · resets ${formatDateInZone(a.resetsAt ?? 0)}`;
      await until(() => !!byText(document, 'div', line), `"${line}"`, 30_000);
    },
    { timeoutMs: 45_000 },
  );

  test(
    'adding Email "mom@example.com" named "Mom" asks for consent and reaches the document',
    async () => {
      const panel = present(region('Additional notifications'), '"Additional notifications"');
      const form = present(
        panel.querySelector<HTMLElement>('[aria-label="Add a destination"]'),
        'the add form',
      );
      equal(form.querySelector<HTMLSelectElement>('select')?.value, 'email', 'the type');
      enter(
        present(form.querySelector<HTMLInputElement>('[aria-label="Address"]'), 'address'),
        'mom@example.com',
      );
      enter(
        present(form.querySelector<HTMLInputElement>('[aria-label="Name (optional)"]'), 'name'),
        'Mom',
      );
      present(byText<HTMLButtonElement>(form, 'button', 'Add'), 'Add').click();
      const sent =
        'Confirmation email sent to mom@example.com — they’ll receive alerts once they click Confirm.';
      await until(() => !!byText(form, 'div', sent), `"${sent}"`, 30_000);
      ok(panel.querySelector('li[aria-label="Mom"]'), 'the row of Mom');
      await docUntil(
        (d) => (d.sh_notify_endpoints ?? '').includes('"email:mom@example.com"'),
        'the destination in the document',
      );
    },
    { timeoutMs: 75_000 },
  );

  test('"Alarms on this device": "⚠️ Beep (Standard)", "Once" and 50 %', async () => {
    const card = alarms();
    enter(field<HTMLSelectElement>(card, 'Warning Alarm Sound'), 'beep');
    enter(field<HTMLSelectElement>(card, 'Alarm Repeat'), 'once');
    enter(field<HTMLInputElement>(card, 'Alarm Volume'), '0.5');
    await until(() => card.querySelector('output')?.textContent === '50%', 'the slider at 50%');
    same(
      ['lt_alarm_sound', 'lt_alarm_repeat', 'lt_alarm_vol'].map(getItem),
      ['beep', 'once', '0.5'],
      'the stored choices',
    );
  });
} else {
  test(
    'after a new start the alarm choices are still there',
    async () => {
      await takeOverPage();
      openApp('notifications');
      await until(() => !!region('Alarms on this device'), '"Alarms on this device"', 30_000);
      const card = alarms();
      const sound = field<HTMLSelectElement>(card, 'Warning Alarm Sound');
      const repeat = field<HTMLSelectElement>(card, 'Alarm Repeat');
      same(
        [
          sound.options[sound.selectedIndex]?.text,
          repeat.options[repeat.selectedIndex]?.text,
          card.querySelector('output')?.textContent,
        ],
        ['⚠️ Beep (Standard)', 'Once', '50%'],
        'the choices shown',
      );
    },
    { timeoutMs: 60_000 },
  );
}
