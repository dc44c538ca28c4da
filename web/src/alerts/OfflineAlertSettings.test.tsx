import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { getItem, setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import { dispatchSettingsUpdated, onWindowEvent } from '../core/windowEvents';
import { OfflineAlertSettings } from './OfflineAlertSettings';

setupProfile();
afterEach(cleanup);

const hub = () => screen.getByLabelText<HTMLSelectElement>('Hub offline');
const chosen = (select: HTMLSelectElement) => select.selectedOptions[0]?.textContent;

describe('Offline alerts', () => {
  it('a stored value none of the choices is offered as its own option', () => {
    setItem('sh_offline_hub_mins', '45');
    render(<OfflineAlertSettings />);
    expect(chosen(hub())).toBe('45 minutes');
    expect([...hub().options].map((o) => o.textContent)).toEqual([
      '30 minutes',
      '1 hour (default)',
      '2 hours',
      '6 hours',
      '12 hours',
      '24 hours',
      '45 minutes',
    ]);
  });

  it.each([['0'], ['abc'], ['-5'], ['']])('%j reads as the default hour', (stored) => {
    setItem('sh_offline_device_mins', stored);
    render(<OfflineAlertSettings />);
    expect(chosen(screen.getByLabelText<HTMLSelectElement>('Device offline'))).toBe(
      '1 hour (default)',
    );
  });

  it('a choice is stored at once with one announcement, and an applied change is re-read', () => {
    render(<OfflineAlertSettings />);
    let announced = 0;
    const stop = onWindowEvent('settings_updated', () => announced++);
    fireEvent.change(hub(), { target: { value: '120' } });
    stop();
    expect([getItem('sh_offline_hub_mins'), announced, chosen(hub())]).toEqual([
      '120',
      1,
      '2 hours',
    ]);

    act(() => {
      setItem('sh_offline_hub_mins', '360');
      dispatchSettingsUpdated({ syncingCloud: true });
    });
    expect(chosen(hub())).toBe('6 hours');
  });
});
