import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { setupProfile } from '../core/testing/profileFixture';
import { formatDateInZone } from '../core/vehicleLocation';
import { createLocalVehicle } from '../core/VehicleManager';
import { addEndpoint, type NotifyEndpoint } from '../notify/notifyEndpoints';
import { AdditionalNotifications, type ConsentAnswer } from './AdditionalNotifications';
import type { AlertQuota } from './alertQuota';

setupProfile();

const ME = 'uid-me';

function listOf(...entries: Parameters<typeof addEndpoint>[1][]): NotifyEndpoint[] {
  let list: NotifyEndpoint[] = [];
  for (const e of entries) list = addEndpoint(list, e).endpoints;
  return list;
}

const MOM = { channel: 'email', address: 'mom@example.com', label: 'Mom', verified: true };

interface Options {
  canManage?: boolean;
  quota?: AlertQuota | null;
  consent?: (vid: string, address: string) => Promise<ConsentAnswer>;
}

function mount(initial: NotifyEndpoint[], options: Options = {}) {
  const changes: NotifyEndpoint[][] = [];
  const fetchQuota = vi.fn(async () => options.quota ?? null);
  const consent = vi.fn(options.consent ?? (async () => ({ ok: true, status: 'pending' })));
  function Harness() {
    const [list, setList] = useState(initial);
    return (
      <AdditionalNotifications
        endpoints={list}
        onChange={(next) => {
          changes.push(next);
          setList(next);
        }}
        canManage={options.canManage ?? true}
        currentUid={ME}
        onRequestConsent={consent}
        fetchQuota={fetchQuota}
      />
    );
  }
  render(<Harness />);
  return { changes, fetchQuota, consent };
}

const row = (name: string) => within(screen.getByRole('listitem', { name }));

describe('the list', () => {
  it('with nobody else: "Nobody else yet."; the user’s own and webhooks are not shown', () => {
    const own = listOf({ channel: 'email', address: 'me@example.com' }).map((e) => ({
      ...e,
      memberUid: ME,
    }));
    const hook = listOf({ channel: 'webhook', address: 'https://hooks.example.com/x' });
    mount([...own, ...hook]);
    expect(screen.getByText('Nobody else yet.')).toBeInTheDocument();
    expect(screen.queryByRole('listitem')).toBeNull();
  });

  it('rows: icon, label, channel and address; push reads "this account"; unverified badge', () => {
    const crewPush = {
      id: 'push:uid-crew',
      channel: 'push' as const,
      address: 'uid-crew',
      label: 'Crew phone',
      categories: [],
      verified: true,
      memberUid: 'uid-crew',
    };
    mount([...listOf(MOM, { channel: 'email', address: 'Dock@Example.com' }), crewPush]);
    expect(row('Mom').getByText('✉️')).toBeInTheDocument();
    expect(row('Mom').getByText('Email · mom@example.com')).toBeInTheDocument();
    expect(row('Mom').queryByText('Unverified')).toBeNull();
    expect(row('dock@example.com').getByText('Email')).toBeInTheDocument();
    expect(row('dock@example.com').getByText('Unverified')).toHaveAttribute(
      'title',
      'This destination receives nothing until it is verified.',
    );
    expect(
      row('dock@example.com').getByText('This destination receives nothing until it is verified.'),
    ).toBeInTheDocument();
    expect(row('Crew phone').getByText('App notification · this account')).toBeInTheDocument();
  });

  it('the toggle counts the categories and opens their check boxes', () => {
    const { changes } = mount([
      ...listOf({ ...MOM, categories: ['flood', 'battery', 'anchor'] }),
      ...listOf({ channel: 'email', address: 'none@example.com', categories: [] }),
    ]);
    expect(
      row('none@example.com').getByRole('button', { name: 'Nothing selected ▾' }),
    ).toBeTruthy();
    const toggle = row('Mom').getByRole('button', { name: '3 selected ▾' });
    fireEvent.click(toggle);
    expect(toggle).toHaveTextContent('3 selected ▴');
    expect(toggle).toHaveAttribute('aria-expanded', 'true');
    const boxes = within(screen.getByRole('group', { name: 'Alerts for Mom' }));
    const climate = boxes.getByRole('checkbox', { name: /^Climate/ });
    expect(climate.closest('label')).toHaveAttribute(
      'title',
      'Temperature or humidity out of range, freeze warning',
    );
    expect(boxes.getAllByRole('checkbox', { checked: true })).toHaveLength(3);
    fireEvent.click(climate);
    expect(changes.at(-1)?.[0]?.categories).toEqual(['flood', 'battery', 'anchor', 'climate']);
    expect(toggle).toHaveTextContent('4 selected ▴');
  });

  it('phone channels carry the delivery note', () => {
    mount(listOf({ channel: 'sms', address: '+1 555 123 4567', label: 'Dock' }));
    expect(
      row('Dock').getByText(
        "SMS delivery isn't switched on yet — carrier registration is still in review, so this destination won't receive alerts.",
      ),
    ).toBeInTheDocument();
    expect(row('Dock').getByText('SMS · +15551234567')).toBeInTheDocument();
  });
});

describe('a manager', () => {
  it('removes any row but a locked one', () => {
    const locked = listOf({ channel: 'email', address: 'marina@example.com' }).map((e) => ({
      ...e,
      locked: true as const,
    }));
    const { changes } = mount([...listOf(MOM), ...locked]);
    expect(row('marina@example.com').queryByRole('button', { name: /^Remove/ })).toBeNull();
    fireEvent.click(row('Mom').getByRole('button', { name: 'Remove Mom' }));
    expect(changes.at(-1)?.map((e) => e.id)).toEqual(['email:marina@example.com']);
  });

  it('adds through the form: errors under it, then cleared inputs and the new row open', async () => {
    const { changes, consent } = mount(listOf(MOM));
    const form = within(screen.getByRole('group', { name: 'Add a destination' }));
    const address = form.getByRole('textbox', { name: 'Address' });
    const name = form.getByRole('textbox', { name: 'Name (optional)' });
    expect(address).toHaveAttribute('placeholder', 'name@example.com');
    expect(address).toHaveAttribute('type', 'email');
    expect(name).toHaveAttribute('placeholder', 'Name (optional) — e.g. Mom');

    fireEvent.change(address, { target: { value: 'not an address' } });
    fireEvent.click(form.getByRole('button', { name: 'Add' }));
    expect(form.getByRole('alert')).toHaveTextContent('Enter a valid destination.');
    fireEvent.change(address, { target: { value: 'MOM@example.com' } });
    fireEvent.keyDown(name, { key: 'Enter' });
    expect(form.getByRole('alert')).toHaveTextContent('That destination is already on the list.');
    expect(changes).toEqual([]);

    fireEvent.change(form.getByRole('combobox', { name: 'Type' }), {
      target: { value: 'whatsapp' },
    });
    expect(address).toHaveAttribute('type', 'tel');
    expect(address).toHaveAttribute('placeholder', '+1 555 123 4567');
    fireEvent.change(address, { target: { value: '+44 20 7946 0958' } });
    fireEvent.change(name, { target: { value: 'Skipper' } });
    fireEvent.keyDown(address, { key: 'Enter' });
    expect(form.queryByRole('alert')).toBeNull();
    expect(changes.at(-1)?.at(-1)).toMatchObject({
      id: 'whatsapp:+442079460958',
      label: 'Skipper',
    });
    expect([(address as HTMLInputElement).value, (name as HTMLInputElement).value]).toEqual([
      '',
      '',
    ]);
    expect(row('Skipper').getByRole('button', { name: /selected ▴$/ })).toBeInTheDocument();
    // Only e-mail addresses are asked to confirm.
    await act(async () => undefined);
    expect(consent).not.toHaveBeenCalled();
  });

  it.each<[string, () => Promise<ConsentAnswer>, string]>([
    [
      'pending',
      async () => ({ ok: true, reached: true, status: 'pending' }),
      'Confirmation email sent to aunt@example.com — they’ll receive alerts once they click Confirm.',
    ],
    [
      'confirmed',
      async () => ({ ok: true, reached: true, status: 'confirmed' }),
      'aunt@example.com is confirmed.',
    ],
    [
      'refused',
      async () => ({ ok: false, reached: true, error: 'forbidden' }),
      'Added, but couldn’t send the confirmation: forbidden',
    ],
  ])('an added e-mail asks for consent: %s', async (_, answer, text) => {
    const vid = createLocalVehicle('Alpha', 'boat');
    const { consent } = mount([], { consent: answer });
    const form = within(screen.getByRole('group', { name: 'Add a destination' }));
    fireEvent.change(form.getByRole('textbox', { name: 'Address' }), {
      target: { value: ' Aunt@Example.com ' },
    });
    fireEvent.click(form.getByRole('button', { name: 'Add' }));
    expect(await form.findByText(text)).toBeInTheDocument();
    expect(consent).toHaveBeenCalledExactlyOnceWith(vid, 'aunt@example.com');
  });
});

it('anyone else sees the rows without remove, add form or editable boxes', () => {
  mount(listOf(MOM), { canManage: false });
  expect(screen.queryByRole('button', { name: /^Remove/ })).toBeNull();
  expect(screen.queryByRole('group', { name: 'Add a destination' })).toBeNull();
  expect(
    screen.getByText(
      "You can see who gets alerted, but only the boat's owner or a full admin can change this list. Your own notifications are yours to set, above.",
    ),
  ).toBeInTheDocument();
  fireEvent.click(row('Mom').getByRole('button', { name: /selected/ }));
  for (const box of screen.getAllByRole('checkbox')) expect(box).toBeDisabled();
});

describe('the allowance', () => {
  const RESETS = Date.UTC(2027, 0, 1, 12);
  const quota = (q: Partial<AlertQuota>): AlertQuota => ({
    enabled: true,
    monthUsed: 12,
    monthCap: 100,
    dayUsed: 0,
    dayCap: 0,
    resetsAt: RESETS,
    ...q,
  });
  const three = () =>
    listOf(
      MOM,
      { channel: 'sms', address: '+15551234567' },
      { channel: 'email', address: 'dad@example.com' },
      { channel: 'push', address: 'uid-crew' },
    );

  it('shows the month’s use, the reset date and the cost per alert', async () => {
    const { fetchQuota } = mount(three(), { quota: quota({}) });
    const used = await screen.findByText(
      `12 of 100 alerts sent this month · resets ${formatDateInZone(RESETS)}`,
    );
    expect(used).not.toHaveStyle({ fontWeight: 'bold' });
    expect(screen.getByText('One alert to 3 destinations counts as 3.')).toBeInTheDocument();
    expect(fetchQuota).toHaveBeenCalledTimes(1);
  });

  it('counts at least one destination, and highlights a reached cap', async () => {
    mount([], { quota: quota({ monthUsed: 100 }) });
    const used = await screen.findByText(/^100 of 100 alerts sent this month/);
    expect(used).toHaveStyle({ color: 'var(--accent-orange-text)', fontWeight: 'bold' });
    expect(screen.getByText('One alert to 1 destination counts as 1.')).toBeInTheDocument();
  });

  it('without a reset time the line ends at the month', async () => {
    mount([], { quota: quota({ resetsAt: 0 }) });
    expect(await screen.findByText('12 of 100 alerts sent this month')).toBeInTheDocument();
  });

  it.each<[string, AlertQuota | null]>([
    ['disabled', quota({ enabled: false, monthCap: 0, monthUsed: 0, resetsAt: 0 })],
    ['no cap', quota({ monthCap: 0 })],
    ['unread', null],
  ])('shows nothing when %s', async (_, q) => {
    const { fetchQuota } = mount(three(), { quota: q });
    await waitFor(() => expect(fetchQuota).toHaveBeenCalled());
    await act(async () => undefined);
    expect(screen.queryByText(/alerts sent this month/)).toBeNull();
    expect(screen.queryByText(/^One alert to/)).toBeNull();
  });
});
