import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { getNotifShadow, parkNotifShadow } from '../core/configSync';
import { getItem, setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import {
  addDemoVehicle,
  addNewVehicle,
  createLocalVehicle,
  getActiveVehicleId,
  getVehiclesMap,
} from '../core/VehicleManager';
import { onWindowEvent } from '../core/windowEvents';
import { serializeEndpoints, type NotifyEndpoint } from '../notify/notifyEndpoints';
import { NotificationSyncSettings } from './NotificationSyncSettings';

setupProfile();
afterEach(cleanup);

const mail = (address: string): NotifyEndpoint => ({
  id: `email:${address}`,
  channel: 'email',
  address,
  label: '',
  categories: ['flood'],
  verified: true,
});
const LOCAL = serializeEndpoints([mail('a@example.com')]);
const CLOUD = serializeEndpoints([mail('a@example.com'), mail('mom@example.com')]);

let vid = '';
beforeEach(() => {
  setItem('lt_vessel_name', 'Dev Boat');
  vid = createLocalVehicle('Dev Boat');
  setItem('sh_notify_endpoints', LOCAL);
});

function localOnlyWithParked(values: Record<string, string>) {
  setItem('lt_notif_sync', 'false');
  parkNotifShadow(vid, values);
}

const radio = (name: string) =>
  screen.getByRole<HTMLInputElement>('radio', { name: new RegExp(`^${name}`) });

describe('Notification cloud sync', () => {
  it('local only: stored off, nothing pending, and the note names the vessel', () => {
    setItem('lt_notif_push_pending', JSON.stringify([vid]));
    render(<NotificationSyncSettings />);
    expect(radio('Sync with the cloud').checked).toBe(true);
    let announced = 0;
    const stop = onWindowEvent('settings_updated', () => announced++);
    fireEvent.click(radio('Local only'));
    stop();
    expect([getItem('lt_notif_sync'), getItem('lt_notif_push_pending'), announced]).toEqual([
      'false',
      null,
      1,
    ]);
    expect(
      screen.getByText('Local only — these settings apply to Dev Boat on this device alone.'),
    ).toBeTruthy();
  });

  it('sync without differing parked values: every vehicle but the demo is pending', () => {
    const other = addNewVehicle('Tender');
    addDemoVehicle();
    localOnlyWithParked({ sh_notify_endpoints: LOCAL });
    render(<NotificationSyncSettings />);
    fireEvent.click(radio('Sync with the cloud'));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(JSON.parse(getItem('lt_notif_push_pending') ?? '[]')).toEqual(
      expect.arrayContaining([vid, other]),
    );
    expect(getItem('lt_notif_push_pending')).not.toContain('demo-vehicle');
    expect([getItem('lt_notif_sync'), getNotifShadow(vid)]).toEqual(['true', null]);
    expect(getVehiclesMap()[getActiveVehicleId()]?.config.sh_notify_endpoints).toBe(LOCAL);
  });

  describe('with a differing parked list', () => {
    beforeEach(() =>
      localOnlyWithParked({ sh_notify_endpoints: CLOUD, sh_offline_hub_mins: '120' }),
    );

    it('opens the choice with both summaries; "Stay local only" changes nothing', () => {
      render(<NotificationSyncSettings />);
      fireEvent.click(radio('Sync with the cloud'));
      const dialog = within(screen.getByRole('dialog', { name: 'Two versions to choose from' }));
      const device = within(dialog.getByRole('group', { name: 'This device' }));
      const cloud = within(dialog.getByRole('group', { name: 'The cloud' }));
      expect(device.getByText('1 notification destination')).toBeTruthy();
      expect(device.getByText('Hub offline after 60 min')).toBeTruthy();
      expect(cloud.getByText('2 notification destinations')).toBeTruthy();
      expect(cloud.getByText('Hub offline after 120 min')).toBeTruthy();
      expect(dialog.getByText(/^Dev Boat's notification settings changed elsewhere/)).toBeTruthy();
      fireEvent.click(dialog.getByRole('button', { name: 'Stay local only' }));
      expect(screen.queryByRole('dialog')).toBeNull();
      expect([getItem('lt_notif_sync'), getItem('sh_notify_endpoints')]).toEqual(['false', LOCAL]);
      expect(radio('Local only').checked).toBe(true);
      expect(getNotifShadow(vid)).not.toBeNull();
    });

    it('"Use the cloud version" applies the parked values and empties the pending list', () => {
      setItem('lt_notif_push_pending', JSON.stringify([vid]));
      render(<NotificationSyncSettings />);
      fireEvent.click(radio('Sync with the cloud'));
      fireEvent.click(screen.getByRole('button', { name: 'Use the cloud version' }));
      expect([
        getItem('sh_notify_endpoints'),
        getItem('sh_offline_hub_mins'),
        getItem('lt_notif_sync'),
        getItem('lt_notif_push_pending'),
        getNotifShadow(vid),
      ]).toEqual([CLOUD, '120', 'true', null, null]);
      expect(getVehiclesMap()[vid]?.config.sh_offline_hub_mins).toBe('120');
    });

    it('"Keep this device\'s" keeps the local values and marks them for a push', () => {
      render(<NotificationSyncSettings />);
      fireEvent.click(radio('Sync with the cloud'));
      fireEvent.click(
        screen.getByRole('button', { name: "Keep this device's, overwrite the cloud" }),
      );
      expect([
        getItem('sh_notify_endpoints'),
        getItem('lt_notif_sync'),
        getItem('lt_notif_push_pending'),
      ]).toEqual([LOCAL, 'true', JSON.stringify([vid])]);
    });
  });
});
