// The Settings page mounted with a running cloud sync, for timing keystrokes (bench/web). The
// sync's timers only run when told. Its one-shot timers are its delayed pushes (the periodic
// check is an interval, never run here), so each one that fires is a push.
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { createElement } from 'react';
import { getLocalVehicleConfig } from '../../core/configSync';
import type { SyncScheduler, TimerHandle } from '../../core/syncScheduler';
import { createLocalVehicle } from '../../core/VehicleManager';
import { VehicleSync } from '../../core/vehicleSync';
import { SettingsPage } from '../SettingsPage';

export interface TypingHarness {
  /** One keystroke in "Vessel Nickname": the field's new text. */
  type: (text: string) => void;
  /** Runs the waiting pushes, as the push delay passing would; how many fired. */
  flush: () => number;
  stop: () => void;
}

export function mountSettingsForTyping(): TypingHarness {
  const timers = new Map<number, () => void>();
  let next = 0;
  const scheduler: SyncScheduler = {
    setTimeout: (fn) => {
      timers.set(++next, fn);
      return next;
    },
    clearTimeout: (handle: TimerHandle) => void timers.delete(handle as number),
    setInterval: () => ++next,
    clearInterval: () => undefined,
  };

  // eslint-disable-next-line no-restricted-globals -- the run starts from an empty profile
  localStorage.clear();
  const vid = createLocalVehicle('Bench Boat', 'boat');
  const sync = new VehicleSync({ scheduler, onMessage: () => undefined });
  const stopSync = sync.start();
  sync.setUser({ uid: 'bench-user' });
  sync.setUserConfig({});
  // The cloud already holds the local values, so the sync starts with nothing to apply.
  const doc = { ...getLocalVehicleConfig(), allowedUsers: ['bench-user'] };
  sync.setCloudVehicles([{ id: vid, ...doc }], true);
  sync.setVehicleDoc(vid, doc, false);

  render(createElement(SettingsPage, { user: null }));
  fireEvent.click(screen.getByRole('button', { name: 'Edit' }));
  const input = screen.getByPlaceholderText('e.g. Sea Breeze');

  return {
    type: (text) => fireEvent.change(input, { target: { value: text } }),
    flush: () => {
      let pushes = 0;
      for (const [handle, timer] of [...timers]) {
        timers.delete(handle);
        pushes += 1;
        try {
          timer();
        } catch {
          // A push needs a signed-in document client; here only its firing counts.
        }
      }
      return pushes;
    },
    stop: () => {
      stopSync();
      cleanup();
    },
  };
}
