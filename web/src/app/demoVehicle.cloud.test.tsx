// The demo vehicle's rules end to end, over the real Auth client, document store and cloud sync,
// with the demo vehicle's document from the development seed: added from the start screen, never
// pushed, its document applied over the local values it lacks, left from the Account page for
// good, and the demo login's start-up card locked. Loops and most pages are doubles.
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { DEMO_EMAIL } from '../account';
import type { DocPath } from '../core/docs';
import { getItem, setItem } from '../core/profileStorage';
import { setupCloudStandIn, testbed } from '../core/testing/cloudStandIn';
import {
  settle,
  setupFirebaseSession,
  signInNewUser,
  until,
  watchFromServer,
} from '../core/testing/firebaseSession';
import { setupProfile } from '../core/testing/profileFixture';
import {
  addDemoVehicle,
  DEMO_VEHICLE_ID,
  getActiveVehicleId,
  getDeletedVehicleIds,
  getVehiclesMap,
} from '../core/VehicleManager';
import { dispatchSettingsUpdated, emitWindowEvent } from '../core/windowEvents';
import { DEMO_VEHICLE_DOC } from '../demo/testing/demoVehicle';
import { SettingsPage } from '../settings/SettingsPage';
import { AppRoot } from './AppRoot';

// Every document write the page makes, by path: the demo vehicle must never appear in it.
const writes = vi.hoisted(() => [] as string[]);
vi.mock('../core/docs', async (importOriginal) => {
  const real = await importOriginal<typeof import('../core/docs')>();
  const logged =
    <A extends unknown[]>(f: (path: DocPath, ...rest: A) => Promise<void>) =>
    (path: DocPath, ...rest: A) => {
      writes.push(path.join('/'));
      return f(path, ...rest);
    };
  return {
    ...real,
    mergeDocument: logged(real.mergeDocument),
    setDocument: logged(real.setDocument),
    updateDocument: logged(real.updateDocument),
    deleteDocument: logged(real.deleteDocument),
    addDocument: (path: DocPath, data: Record<string, unknown>) => {
      writes.push(path.join('/'));
      return real.addDocument(path, data);
    },
    commitBatch: (list: Parameters<typeof real.commitBatch>[0]) => {
      writes.push(...list.map((w) => w.path.join('/')));
      return real.commitBatch(list);
    },
  };
});
vi.mock('./loops', () => ({ GLOBAL_LOOPS: [] }));
vi.mock('./pages', async (importOriginal) => {
  const real = await importOriginal<typeof import('./pages')>();
  const d = await import('./testing/pageDoubles');
  return {
    VIEW_PAGES: { account: real.VIEW_PAGES.account, friends: d.viewDouble('friends') },
    FRESH_WATER_PAGE: d.FreshWaterDouble,
    POWER_PAGES: [],
    SECTION_PAGES: { dashboard: d.sectionDouble('dashboard') },
    EVENT_SIMULATOR_BAR: null,
  };
});

setupProfile();
setupCloudStandIn();
setupFirebaseSession();

const DEMO_PATH = `vehicles/${DEMO_VEHICLE_ID}`;
const demoWrites = () => writes.filter((p) => p.startsWith(DEMO_PATH));

describe('the demo vehicle', () => {
  it('is added by "Tour the facilities", takes its document over the local values it lacks, and is never pushed', async () => {
    const me = await signInNewUser({ verified: true });
    await testbed.seedDoc(DEMO_PATH, { ...DEMO_VEHICLE_DOC });
    setItem('lt_data_owner_uid', me.uid);
    setItem('lt_deleted_vehicles', JSON.stringify([DEMO_VEHICLE_ID, 'v_gone00001']));
    // A vehicle key the demo document does not hold.
    setItem('lt_unit', 'metric');
    render(<AppRoot reload={() => undefined} />);

    fireEvent.click(await screen.findByRole('button', { name: /^Tour the facilities/ }));
    expect(getActiveVehicleId()).toBe(DEMO_VEHICLE_ID);
    expect(getDeletedVehicleIds()).toEqual(['v_gone00001']);
    await until(
      () => getItem('lt_devices') === DEMO_VEHICLE_DOC.lt_devices,
      'the demo document applied',
    );
    expect(getItem('lt_vessel_name')).toBe('Demo Vehicle');
    expect(getItem('lt_unit')).toBe('metric');

    const server = await watchFromServer(me, DEMO_PATH);
    try {
      writes.length = 0;
      const before = (await testbed.requests()).length;
      act(() => {
        setItem('lt_vessel_name', 'Renamed demo');
        setItem('lt_devices', '[]');
        dispatchSettingsUpdated();
      });
      // Past the push delay with room to spare.
      await settle(3_500);
      expect(demoWrites()).toEqual([]);
      expect(server.versions).toEqual([DEMO_VEHICLE_DOC]);
      expect(await testbed.readDoc(DEMO_PATH)).toEqual(DEMO_VEHICLE_DOC);
      const calls = (await testbed.requests()).slice(before);
      expect(
        calls.filter((r) => r.method !== 'GET' && JSON.stringify(r).includes(DEMO_VEHICLE_ID)),
      ).toEqual([]);
      // The local edit stays local.
      expect(getItem('lt_vessel_name')).toBe('Renamed demo');
    } finally {
      await server.close();
    }
  });

  it('left from the Account page stays gone when the next cloud list comes', async () => {
    const me = await signInNewUser({ verified: true });
    await testbed.seedDoc('vehicles/v_home00001', {
      lt_vessel_name: 'Home',
      allowedUsers: [me.uid],
      members: { [me.uid]: { role: 'coowner', email: me.email } },
      owner: me.uid,
    });
    // Listed for this user too, so the list itself would bring it back.
    await testbed.seedDoc(DEMO_PATH, { ...DEMO_VEHICLE_DOC, allowedUsers: [me.uid] });
    setItem('lt_data_owner_uid', me.uid);
    render(<AppRoot reload={() => undefined} />);
    await until(
      () => Object.hasOwn(getVehiclesMap(), DEMO_VEHICLE_ID) && hasHome(),
      'both vehicles from the cloud list',
    );

    act(() => emitWindowEvent('navigate_view', 'account'));
    const crew = await screen.findByRole('region', { name: 'Crew Sharing' });
    const row = (await within(crew).findByText(/🎬 Demo Vehicle — Demo \(read-only\)/)).closest(
      'li',
    ) as HTMLElement;
    fireEvent.click(within(row).getByRole('button', { name: 'Leave' }));
    fireEvent.click(
      within(await screen.findByRole('dialog')).getByRole('button', { name: 'Leave' }),
    );
    await within(crew).findByText('Demo vehicle removed.');
    expect(getDeletedVehicleIds()).toContain(DEMO_VEHICLE_ID);
    expect(Object.hasOwn(getVehiclesMap(), DEMO_VEHICLE_ID)).toBe(false);

    // A change to the list's documents: the next list still holds the demo vehicle.
    await testbed.seedDoc('vehicles/v_home00001', {
      lt_vessel_name: 'Home again',
      allowedUsers: [me.uid],
      members: { [me.uid]: { role: 'coowner', email: me.email } },
      owner: me.uid,
    });
    await until(
      () => getVehiclesMap()['v_home00001']?.config.lt_vessel_name === 'Home again',
      'the next cloud list',
    );
    expect(Object.hasOwn(getVehiclesMap(), DEMO_VEHICLE_ID)).toBe(false);
    expect(getActiveVehicleId()).not.toBe(DEMO_VEHICLE_ID);
  });

  it('the demo login sees the start-up vehicle card locked', async () => {
    const demo = await signInNewUser({ email: DEMO_EMAIL, verified: true });
    await testbed.seedDoc(DEMO_PATH, { ...DEMO_VEHICLE_DOC });
    act(() => void addDemoVehicle());
    render(<SettingsPage user={{ uid: demo.uid, email: demo.email }} />);
    const mode = await screen.findByRole('combobox', { name: 'When the app opens' });
    expect(mode).toBeDisabled();
  });
});

function hasHome(): boolean {
  return Object.hasOwn(getVehiclesMap(), 'v_home00001');
}
