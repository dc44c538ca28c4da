// The alert panels in the Settings page as the app fills its slots, over the real stores.
import { act, fireEvent, render, renderHook, screen, within } from '@testing-library/react';
import { Suspense, type ComponentType } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { useAlarm } from '../alarms/useAlarm';
import { getItem, setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import { createLocalVehicle } from '../core/VehicleManager';
import { emitWindowEvent } from '../core/windowEvents';
import { classifyShellyReading } from '../shelly';
import { installFakeAudio } from '../test/fakeAudio';
import { answerNotifications } from '../test/fakeNotifications';
import { VIEW_PAGES, type ViewPageProps } from './pages';

const { shell } = setupProfile();
const audio = installFakeAudio();

// The Support tab's update check runs when the page opens; there is no update to find.
beforeEach(() => shell.answer('plugin:updater|check', null));

async function openSettings(tab: 'devices' | 'notifications') {
  createLocalVehicle('Alpha', 'boat');
  const Settings = VIEW_PAGES.settings as ComponentType<ViewPageProps>;
  render(
    <Suspense fallback={null}>
      <Settings user={null} tab={tab} />
    </Suspense>,
  );
  // The page loads on demand, which takes long on a loaded machine.
  await screen.findByRole('tab', { name: 'Notifications' }, { timeout: 30_000 });
}

async function openThresholds() {
  await openSettings('devices');
  fireEvent.click(screen.getByRole('tab', { name: 'Advanced Options' }));
  return {
    batteries: within(screen.getByRole('region', { name: 'Batteries' })),
    shore: within(screen.getByRole('region', { name: '⚡ Shore Power' })),
  };
}

const BATTERY_KEYS = [
  'lt_batt_crit_v',
  'lt_batt_low_v',
  'lt_batt_normal_v',
  'lt_batt_charge_v',
  'lt_batt_over_v',
];
const BATTERY_LABELS = [
  'Critical Voltage',
  'Low Voltage',
  'Normal Voltage',
  'Charging',
  'Over Voltage',
];

const value = (el: HTMLElement) => (el as HTMLInputElement).value;
const selected = (el: HTMLElement) => {
  const s = el as HTMLSelectElement;
  return s.options[s.selectedIndex]?.text;
};

describe('the threshold panel', () => {
  it('has its cards in order with their texts, and the ten fields as the table gives them', async () => {
    await openThresholds();
    const cards = ['Fresh Water', 'High Water/Flood', 'Batteries', '⚡ Shore Power'].map((name) =>
      screen.getByRole('region', { name }),
    );
    for (let i = 1; i < cards.length; i++)
      expect(cards[i - 1]?.compareDocumentPosition(cards[i] as Node)).toBe(
        Node.DOCUMENT_POSITION_FOLLOWING,
      );
    const [fresh, flood, batteries, shore] = cards as [
      HTMLElement,
      HTMLElement,
      HTMLElement,
      HTMLElement,
    ];
    expect(fresh).toHaveTextContent(
      'Normal Run Profile settings are now configured per device. Go to Configuration → select a valve → tap the ⚙️ gear icon.',
    );
    expect(within(fresh).getByText('Configuration').tagName).toBe('STRONG');
    expect(flood).toHaveTextContent('No advanced settings currently available.');
    expect(batteries).toHaveTextContent(
      'Alert thresholds applied to house and engine battery sensors.' +
        'Choosing a battery type / system fills the thresholds below with recommended values. Pick Custom (manual) — or just edit any field — to set your own.',
    );
    expect(shore).toHaveTextContent('Alert thresholds applied to shore power / AC inlet sensors.');

    const fields = (card: HTMLElement) =>
      within(card)
        .getAllByRole('spinbutton')
        .map((input) => [
          (input as HTMLInputElement).labels?.[0]?.textContent,
          input.nextElementSibling?.textContent,
          document.getElementById(input.getAttribute('aria-describedby') ?? '')?.textContent,
          input.getAttribute('min'),
          input.getAttribute('max'),
          input.getAttribute('step'),
        ]);
    expect([...fields(batteries), ...fields(shore)]).toEqual([
      ['Critical Voltage', 'V', 'Triggers critical alarm', '8', '35', '0.1'],
      ['Low Voltage', 'V', 'Triggers low-battery warning', '8', '35', '0.1'],
      ['Normal Voltage', 'V', 'Nominal resting voltage', '8', '35', '0.1'],
      ['Charging', 'V', 'Indicates charging in progress', '8', '35', '0.1'],
      ['Over Voltage', 'V', 'Triggers over-voltage alarm', '8', '35', '0.1'],
      ['Critical Low', 'V', 'Triggers critical alarm', '0', '120', '1'],
      ['Low Voltage', 'V', 'Triggers low-voltage warning', '0', '120', '1'],
      ['Normal Voltage', 'V', 'Nominal line voltage', '90', '160', '1'],
      ['High Voltage', 'V', 'Triggers high-voltage warning', '110', '160', '1'],
      ['Critical High', 'V', 'Triggers critical alarm', '110', '160', '1'],
    ]);
    const system = within(batteries).getByLabelText('System Voltage') as HTMLSelectElement;
    expect([...system.options].map((o) => o.text)).toEqual(['12 V', '24 V']);
  });

  it('a preset fills the five fields in one write, and the classifier grades by it', async () => {
    const { batteries } = await openThresholds();
    fireEvent.change(batteries.getByLabelText('System Voltage'), { target: { value: '24' } });
    fireEvent.change(batteries.getByLabelText('Battery Type'), { target: { value: 'agm' } });
    expect(BATTERY_LABELS.map((l) => value(batteries.getByLabelText(l)))).toEqual([
      '23.6',
      '24',
      '25.6',
      '27.2',
      '29.4',
    ]);
    expect([getItem('lt_batt_type'), getItem('lt_batt_system_v')]).toEqual(['agm', '24']);
    expect(BATTERY_KEYS.map((k) => Number(getItem(k)))).toEqual([23.6, 24, 25.6, 27.2, 29.4]);

    const sensor = { id: 'tqm_sh_abcdefghi', type: 'shelly_sensor', role: 'Low Power Sensor' };
    const reading = classifyShellyReading(sensor, { 'voltmeter:0': { id: 0, voltage: 23.9 } });
    expect(reading.badge?.t).toBe('LOW');
  });

  it('an edited field is rounded half up and makes the type custom; the system then keeps it', async () => {
    const { batteries } = await openThresholds();
    const low = batteries.getByLabelText('Low Voltage');
    fireEvent.change(low, { target: { value: '12.25' } });
    expect(getItem('lt_batt_low_v')).toBe('12.3');
    expect(selected(batteries.getByLabelText('Battery Type'))).toBe('Custom (manual)');
    fireEvent.change(low, { target: { value: '12.35' } });
    expect(getItem('lt_batt_low_v')).toBe('12.4');
    fireEvent.change(low, { target: { value: '' } });
    expect(getItem('lt_batt_low_v')).toBe('12.4');
    fireEvent.blur(low);
    expect(value(low)).toBe('12.4');

    fireEvent.change(batteries.getByLabelText('System Voltage'), { target: { value: '24' } });
    expect([getItem('lt_batt_type'), getItem('lt_batt_system_v')]).toEqual(['custom', '24']);
    expect(BATTERY_KEYS.map((k) => getItem(k))).toEqual(['11.8', '12.4', '12.6', '13.6', '15.0']);
  });

  it('shore fields store the number as entered', async () => {
    const { shore } = await openThresholds();
    const normal = shore.getByLabelText('Normal Voltage');
    fireEvent.change(normal, { target: { value: '118.5' } });
    expect(getItem('lt_shore_normal_v')).toBe('118.5');
    fireEvent.change(normal, { target: { value: '' } });
    expect(getItem('lt_shore_normal_v')).toBe('118.5');
    expect(getItem('lt_batt_type')).toBe('flooded');
  });
});

describe('"Alarms on this device"', () => {
  it('stores its choices, and the alarm hook plays by them', async () => {
    answerNotifications(shell, 'granted');
    await openSettings('notifications');
    const card = within(screen.getByRole('region', { name: 'Alarms on this device' }));
    const toggle = card.getByRole('switch', { name: 'Alarms on this device' });
    expect(card.getByText('ENABLED')).toBeInTheDocument();
    fireEvent.click(toggle);
    expect(card.getByText('DISABLED')).toBeInTheDocument();
    expect(getItem('lt_notif_enabled')).toBe('false');
    fireEvent.click(toggle);

    const offline = card.getByRole('checkbox', {
      name: "Warn me when a device stops responding while I'm watching",
    });
    fireEvent.click(offline);
    expect(getItem('lt_alert_offline')).toBe('false');

    const sound = card.getByLabelText('Warning Alarm Sound') as HTMLSelectElement;
    expect([...sound.options].map((o) => o.text)).toEqual([
      '🚨 Siren (Loud)',
      '⚠️ Beep (Standard)',
      '🔇 Silent',
    ]);
    const repeat = card.getByLabelText('Alarm Repeat') as HTMLSelectElement;
    expect([...repeat.options].map((o) => o.text)).toEqual([
      'Once',
      'Every 5 Seconds',
      'Every 15 Seconds',
      'Every 30 Seconds',
      'Every 60 Seconds',
    ]);
    // The page's first write.
    expect([getItem('lt_alarm_sound'), getItem('lt_alarm_repeat')]).toEqual(['siren', '30']);
    const slider = card.getByLabelText('Alarm Volume');
    expect([
      slider.getAttribute('min'),
      slider.getAttribute('max'),
      slider.getAttribute('step'),
    ]).toEqual(['0.1', '1', '0.1']);
    expect(card.getByText('100%')).toBeInTheDocument();

    fireEvent.change(sound, { target: { value: 'beep' } });
    fireEvent.change(repeat, { target: { value: 'once' } });
    fireEvent.change(slider, { target: { value: '0.5' } });
    expect(card.getByText('50%')).toBeInTheDocument();
    expect(['lt_alarm_sound', 'lt_alarm_repeat', 'lt_alarm_vol'].map(getItem)).toEqual([
      'beep',
      'once',
      '0.5',
    ]);

    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { result } = renderHook(() => useAlarm(() => undefined));
    act(() => result.current.triggerAlert('CRITICAL', 'Battery low'));
    expect(audio.played()).toHaveLength(1);
    expect(audio.played()[0]?.oscillatorType).toBe('sine');
    expect(audio.played()[0]?.gain[0]).toEqual({ method: 'set', value: 0.5, at: 0 });
  });
});

describe('the Notifications tab', () => {
  it.each<[string, string, boolean]>([
    ['monitor', '0', false],
    ['admin', '0', false],
    ['coowner', '0', true],
    ['monitor', '1', true],
  ])('role %s, owner %s: manages the list %s', async (role, owner, manages) => {
    setItem('lt_my_role', role);
    setItem('lt_is_owner', owner);
    await openSettings('notifications');
    const others = within(screen.getByRole('region', { name: 'Additional notifications' }));
    expect(others.queryByRole('group', { name: 'Add a destination' }) !== null).toBe(manages);
    expect(others.queryByText(/^You can see who gets alerted/) === null).toBe(manages);
  });

  it('shows the alarms before "Additional notifications"; a monitor reads, an owner edits', async () => {
    setItem('lt_my_role', 'monitor');
    setItem('lt_is_owner', '0');
    await openSettings('notifications');
    const alarms = screen.getByRole('region', { name: 'Alarms on this device' });
    const others = screen.getByRole('region', { name: 'Additional notifications' });
    expect(alarms.compareDocumentPosition(others)).toBe(Node.DOCUMENT_POSITION_FOLLOWING);
    expect(within(others).getByText('Nobody else yet.')).toBeInTheDocument();
    expect(within(others).getByText(/^You can see who gets alerted/)).toBeInTheDocument();
    expect(within(others).queryByRole('group', { name: 'Add a destination' })).toBeNull();

    act(() => {
      setItem('lt_is_owner', '1');
      emitWindowEvent('role_updated');
    });
    const form = within(within(others).getByRole('group', { name: 'Add a destination' }));
    fireEvent.change(form.getByRole('combobox', { name: 'Type' }), { target: { value: 'sms' } });
    fireEvent.change(form.getByRole('textbox', { name: 'Address' }), {
      target: { value: '+1 555 123 4567' },
    });
    fireEvent.change(form.getByRole('textbox', { name: 'Name (optional)' }), {
      target: { value: 'Dock' },
    });
    fireEvent.click(form.getByRole('button', { name: 'Add' }));
    expect(within(others).getByRole('listitem', { name: 'Dock' })).toBeInTheDocument();
    expect(JSON.parse(getItem('sh_notify_endpoints') ?? '[]')).toMatchObject([
      { id: 'sms:+15551234567', label: 'Dock' },
    ]);
  });
});
