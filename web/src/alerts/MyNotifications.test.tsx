import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { privacyUrl, termsUrl } from '../bridge/deployment';
import { notificationsOffText } from '../bridge/platform';
import { setupProfile } from '../core/testing/profileFixture';
import type { NotifyEndpoint } from '../notify/notifyEndpoints';
import { MyNotifications, type MyContact } from './MyNotifications';
import type { PushPermission } from './pushPermission';

const { shell } = setupProfile();
afterEach(cleanup);

const UID = 'deck-user-0001';
const CONTACT: MyContact = {
  email: 'deck@berthlark.test',
  mobile: '+15551230100',
  messaging: 'sms',
  verified: { mobile: true },
};

interface Options {
  uid?: string | null;
  contact?: Partial<MyContact>;
  endpoints?: NotifyEndpoint[];
  pushStatus?: PushPermission;
}

function mount(options: Options = {}) {
  const changes: NotifyEndpoint[][] = [];
  const onEditContact = vi.fn();
  const contact = { ...CONTACT, ...options.contact };
  function Harness({ c }: { c: MyContact }) {
    const [list, setList] = useState(options.endpoints ?? []);
    return (
      <MyNotifications
        endpoints={list}
        onChange={(next) => {
          changes.push(next);
          setList(next);
        }}
        uid={options.uid === undefined ? UID : options.uid}
        contact={c}
        onEditContact={onEditContact}
        pushStatus={options.pushStatus ?? 'unsupported'}
      />
    );
  }
  const view = render(<Harness c={contact} />);
  const rerender = (c: Partial<MyContact>) => view.rerender(<Harness c={{ ...contact, ...c }} />);
  return { changes, onEditContact, rerender };
}

const row = (name: string) => within(screen.getByRole('group', { name }));
const last = <T,>(list: T[]) => list[list.length - 1] as T;

describe('the rows', () => {
  it('signed out: the app row is unavailable', () => {
    mount({ uid: null });
    expect(row('App notification').getByText('Sign in to use this')).toBeTruthy();
    expect(row('App notification').getByRole<HTMLInputElement>('switch').disabled).toBe(true);
  });

  it('signed in: the push detail', () => {
    mount();
    expect(
      row('App notification').getByText('This device and any others you sign in on'),
    ).toBeTruthy();
  });

  it('no address: the e-mail row is unavailable and the account line shows', () => {
    const { onEditContact } = mount({ contact: { email: '' } });
    expect(row('Email').getByText('No email address on your account')).toBeTruthy();
    expect(row('Email').getByRole<HTMLInputElement>('switch').disabled).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'Account details' }));
    expect(onEditContact).toHaveBeenCalledOnce();
  });

  it('no mobile: the messages row says where to add one', () => {
    mount({ contact: { mobile: '' } });
    expect(row('Messages').getByText('Add a mobile number in Account details')).toBeTruthy();
    expect(
      screen.getByText(/is where you add your mobile number and choose SMS or WhatsApp\./),
    ).toBeTruthy();
  });

  it('WhatsApp: its icon, the number and the channel', () => {
    mount({ contact: { messaging: 'whatsapp' } });
    expect(row('Messages').getByText('🟢')).toBeTruthy();
    expect(row('Messages').getByText('+15551230100 · WhatsApp')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Account details' })).toBeNull();
  });
});

describe('switching and choosing', () => {
  it('an unverified number switched on: verified false, awaiting confirmation and the phone note', () => {
    const { changes } = mount({ contact: { verified: { mobile: false } } });
    fireEvent.click(row('Messages').getByRole('switch'));
    const added = last(changes).find((e) => e.channel === 'sms');
    expect(added).toMatchObject({ address: '+15551230100', verified: false, memberUid: UID });
    const badge = row('Messages').getByText('Awaiting confirmation');
    expect(badge.getAttribute('title')).toBe(
      "This number hasn't confirmed yet — it won't receive alerts until it does.",
    );
    expect(
      row('Messages').getByText(/^Messages delivery isn't switched on yet — carrier registration/),
    ).toBeTruthy();
  });

  it('the toggle counts the categories; a box is named by category and row', () => {
    const { changes } = mount();
    fireEvent.click(row('Email').getByRole('switch'));
    // Switching on opens the row, with the critical categories.
    const flood = screen.getByRole<HTMLInputElement>('checkbox', {
      name: 'Flood & water intrusion via Email',
    });
    expect(flood.checked).toBe(true);
    expect(flood.closest('label')?.getAttribute('title')).toBe(
      'Bilge or leak sensor triggered, automatic water shut-off fired',
    );
    const toggle = () => row('Email').getByRole('button', { expanded: true });
    const count = last(changes).find((e) => e.channel === 'email')?.categories.length ?? 0;
    expect(toggle().textContent).toBe(`${count} of 11 ▴`);
    fireEvent.click(screen.getByRole('checkbox', { name: 'Climate via Email' }));
    expect(last(changes).find((e) => e.channel === 'email')?.categories).toContain('climate');
    expect(toggle().textContent).toBe(`${count + 1} of 11 ▴`);
  });

  it('a push destination with every category reads "Everything"; off keeps it with none', () => {
    const all: NotifyEndpoint = {
      id: `push:${UID}`,
      channel: 'push',
      address: UID,
      label: 'This account',
      categories: [
        'flood',
        'shore_power',
        'battery',
        'water',
        'climate',
        'security',
        'anchor',
        'security_zone',
        'presence',
        'location',
        'health',
      ],
      verified: true,
      memberUid: UID,
    };
    const { changes } = mount({ endpoints: [all], pushStatus: 'denied' });
    expect(row('App notification').getByRole('button').textContent).toBe('Everything ▾');
    expect(row('App notification').getByText(notificationsOffText())).toBeTruthy();
    fireEvent.click(row('App notification').getByRole('switch'));
    expect(last(changes)).toEqual([{ ...all, categories: [] }]);
  });

  it('the SMS consent text links the privacy and terms pages', async () => {
    shell.answer('plugin:opener|open', () => null);
    const opened = () => shell.callsOf('plugin:opener|open').map((a) => String(a.path));
    mount();
    expect(
      row('Messages').getByText(
        /^By turning on SMS you agree to receive automated alert texts from Berthlark/,
      ),
    ).toBeTruthy();
    fireEvent.click(row('Messages').getByRole('button', { name: 'Privacy Policy' }));
    fireEvent.click(row('Messages').getByRole('button', { name: 'Terms' }));
    await waitFor(() => expect(opened()).toEqual([privacyUrl, termsUrl]));
  });
});

describe('the account’s number and channel', () => {
  it('an own SMS destination follows a change to WhatsApp, and goes without a mobile', () => {
    const own: NotifyEndpoint = {
      id: 'sms:+15551230100',
      channel: 'sms',
      address: '+15551230100',
      label: 'Me',
      categories: ['flood', 'battery'],
      verified: true,
      memberUid: UID,
    };
    const { changes, rerender } = mount({ endpoints: [own] });
    expect(changes).toEqual([]);
    rerender({ messaging: 'whatsapp', verified: { mobile: false } });
    expect(last(changes)).toEqual([
      { ...own, id: 'whatsapp:+15551230100', channel: 'whatsapp', verified: false },
    ]);
    expect(row('Messages').getByRole<HTMLInputElement>('switch').checked).toBe(true);
    rerender({ messaging: 'whatsapp', mobile: '' });
    expect(last(changes)).toEqual([]);
  });
});
