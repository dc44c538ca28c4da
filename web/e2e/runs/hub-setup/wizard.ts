// What the two "Add a Hub" runs share: the dev account signed in on its vehicle, the app root
// opened on the Devices tab, and the wizard driven by its texts as a user drives it.
import { createElement } from 'react';
import { createRoot } from 'react-dom/client';
import { AppRoot } from '../../../src/app/AppRoot';
import { setItem } from '../../../src/core/profileStorage';
import { signInWithPassword } from '../../../src/core/testing/passwordSignIn';
import { equal, present, takeOverPage, until } from '../../harness';

export interface CloudArgs {
  email: string;
  password: string;
  uid: string;
  vid: string;
}

export function byText<T extends HTMLElement>(selector: string, text: string): T | undefined {
  return [...document.querySelectorAll<T>(selector)].find((e) => e.textContent?.includes(text));
}

export function shown(text: string): boolean {
  return byText('body *', text) !== undefined;
}

export async function clickWhenReady(selector: string, text: string, ms = 30_000): Promise<void> {
  await until(
    () => {
      const b = byText<HTMLButtonElement>(selector, text);
      return b !== undefined && !b.disabled;
    },
    text,
    ms,
  );
  present(byText<HTMLButtonElement>(selector, text), text).click();
}

/**
 * Opens a device's panel in the device list (its "⚙️") unless `open` already holds, then waits
 * until it does; `what` names what `open` looks for.
 */
export async function openDevicePanel(
  id: string,
  open: () => boolean,
  what: string,
): Promise<void> {
  const rowSelector = `[data-testid="device-row-${id}"]`;
  await until(() => document.querySelector(rowSelector) !== null, 'the device row');
  if (!open()) {
    present(
      document.querySelector<HTMLButtonElement>(
        `${rowSelector} button[aria-label="Device Settings"]`,
      ),
      '⚙️',
    ).click();
  }
  await until(open, what, 30_000);
}

export function fieldOf(label: string): HTMLInputElement | null {
  const l = byText<HTMLLabelElement>('label', label);
  const input = l ? document.getElementById(l.htmlFor) : null;
  return input instanceof HTMLInputElement ? input : null;
}

// React listens for the native input events, so values are set as a user's typing sets them.
export function typeInto(input: HTMLInputElement, value: string): void {
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')?.set?.call(input, value);
  input.dispatchEvent(new Event('input', { bubbles: true }));
}

/** Signs the dev account in on its vehicle, with no device of its own on this computer yet. */
export async function signInOnVehicle(a: CloudArgs): Promise<void> {
  await takeOverPage();
  localStorage.clear();
  equal(await signInWithPassword(a.email, a.password), a.uid, 'signed-in uid');
  setItem('lt_data_owner_uid', a.uid);
  setItem('lt_vehicles', JSON.stringify({ [a.vid]: { id: a.vid, config: {} } }));
  setItem('lt_active_vehicle_id', a.vid);
}

/** The app root on the Devices tab, the wizard opened from the "Hub" tile. */
export async function openHubWizard(): Promise<void> {
  const el = document.createElement('div');
  document.body.append(el);
  window.history.replaceState(null, '', `${window.location.pathname}?view=devices`);
  createRoot(el).render(createElement(AppRoot, { reload: () => undefined }));
  await clickWhenReady('[role="tab"]', '+ Add a device');
  await clickWhenReady('button', 'This computer, or a headless one on your network');
  await until(() => shown('Add a Hub'), 'the wizard');
}
