// Tickets against the emulators and the cloud stand-in: filing, following, answering and
// resolving, through the ticket calls and through the Support card as a user clicks it.
import { fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { getDoc } from 'testbed/lib/firestoreRest';
import { commitBatch, newDocumentId } from '../core/docs';
import { setupCloudStandIn, testbed } from '../core/testing/cloudStandIn';
import { setupFirebaseSession, signInNewUser, untilAsync } from '../core/testing/firebaseSession';
import { setupProfile } from '../core/testing/profileFixture';
import { SupportCard } from './SupportCard';
import {
  createTicket,
  listMyTickets,
  loadTicketMessages,
  markTicketResolved,
  replyToTicket,
  TICKET_STATUSES,
  type Ticket,
  type TicketMessage,
} from './tickets';

const { shell } = setupProfile();
setupCloudStandIn();
setupFirebaseSession();
afterEach(() => vi.restoreAllMocks());

type User = testbed.TestUser;

const draft = (u: User, over: Partial<Parameters<typeof createTicket>[0]> = {}) => ({
  uid: u.uid,
  email: u.email,
  subject: 'Bilge alarm keeps sounding',
  body: 'It sounds every hour.',
  vehicleId: null,
  diagnostics: null,
  ...over,
});

async function notices(): Promise<[unknown, unknown, unknown][]> {
  return (await testbed.outbox())
    .filter((m) => m.kind === 'support-notify')
    .map((m) => [m.ticketId, m.event, m.uid]);
}

describe('ticket calls', () => {
  it('refuses empty texts before writing anything', async () => {
    const u = await signInNewUser();
    await expect(createTicket(draft(u, { subject: '   ' }))).rejects.toThrow('Enter a subject.');
    await expect(createTicket(draft(u, { body: ' \n ' }))).rejects.toThrow('Describe the problem.');
    const id = await createTicket(draft(u));
    await expect(replyToTicket(id, u.uid, '  ')).rejects.toThrow('Write a reply first.');
    expect(await loadTicketMessages(id)).toHaveLength(1);
  });

  it('files the ticket with its message in one commit, and tells the desk', async () => {
    const u = await signInNewUser();
    const id = await createTicket(draft(u, { diagnostics: 'architecture: x86_64' }));
    const [ticket, messages] = [
      await getDoc(`tickets/${id}`, 'owner'),
      await loadTicketMessages(id),
    ];
    expect(ticket.data).toMatchObject({
      reporterUid: u.uid,
      reporterEmail: u.email,
      status: 'new',
    });
    expect(messages).toHaveLength(1);
    const [sent] = messages as [TicketMessage];
    expect(sent).toMatchObject({ authorUid: u.uid, authorRole: 'customer' });
    expect(sent.body).toContain(
      '--- diagnostics (attached from the app) ---\narchitecture: x86_64',
    );
    const message = await getDoc(`tickets/${id}/messages/${sent.id}`, 'owner');
    expect(message.updateTime).toBe(ticket.updateTime);
    expect(await notices()).toEqual([[id, 'created', u.uid]]);
  });

  it('writes neither the ticket nor its message when one of them is refused', async () => {
    const u = await signInNewUser();
    const ticketId = newDocumentId(['tickets']);
    const t = {
      reporterUid: u.uid,
      reporterEmail: '',
      subject: 'S',
      status: 'new',
      createdAt: 1,
      updatedAt: 1,
      lastMessageAt: 1,
      vehicleId: null,
    };
    await expect(
      commitBatch([
        { kind: 'set', path: ['tickets', ticketId], data: t },
        {
          kind: 'set',
          path: ['tickets', ticketId, 'messages', 'm1'],
          data: { authorUid: u.uid, authorRole: 'operator', body: 'x', createdAt: 1 },
        },
      ]),
    ).rejects.toThrow();
    expect((await getDoc(`tickets/${ticketId}`, 'owner')).exists).toBe(false);
    expect((await getDoc(`tickets/${ticketId}/messages/m1`, 'owner')).exists).toBe(false);
  });

  it('a reply reopens a resolved ticket for support', async () => {
    const u = await signInNewUser();
    const id = await createTicket(draft(u));
    await markTicketResolved(id);
    expect((await listMyTickets(u.uid))[0]?.status).toBe('resolved');
    await replyToTicket(id, u.uid, ' Still beeping. ');
    const [t] = await listMyTickets(u.uid);
    expect(t && TICKET_STATUSES[t.status]).toBe('With support');
    expect((await loadTicketMessages(id)).map((m) => m.body)).toEqual([
      'It sounds every hour.',
      'Still beeping.',
    ]);
    expect(await notices()).toEqual([
      [id, 'created', u.uid],
      [id, 'reply', u.uid],
    ]);
  });

  it('files the ticket when the notice is answered 500, with one warning and no token', async () => {
    const u = await signInNewUser();
    await testbed.addFault({ match: { path: '/api/support/notify' }, respond: { status: 500 } });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const id = await createTicket(draft(u));
    expect((await listMyTickets(u.uid)).map((t) => t.id)).toEqual([id]);
    expect(warn).toHaveBeenCalledTimes(1);
    expect(String(warn.mock.calls[0])).not.toContain(u.idToken.slice(0, 20));
  });

  it('lists only the user’s own tickets, newest message first', async () => {
    const other = await signInNewUser();
    await createTicket(draft(other, { subject: 'Theirs' }));
    const u = await signInNewUser();
    const first = await createTicket(draft(u, { subject: 'First' }));
    const second = await createTicket(draft(u, { subject: 'Second' }));
    await replyToTicket(first, u.uid, 'bump');
    expect((await listMyTickets(u.uid)).map((t) => t.id)).toEqual([first, second]);
  });
});

describe('the Support card', () => {
  it('files a ticket with diagnostics, shows the desk’s answer, and resolves it', async () => {
    shell.answers({ 'plugin:app|version': '1.0.98', 'plugin:os|arch': 'x86_64' });
    const u = await signInNewUser();
    render(<SupportCard user={{ uid: u.uid, email: u.email }} />);
    await screen.findByText("No tickets yet. Open one and we'll reply here — and by email.");

    fireEvent.click(screen.getByRole('button', { name: '✉️ New ticket' }));
    const open = screen.getByRole('button', { name: 'Open ticket' });
    expect(open).toHaveProperty('disabled', true);
    expect(screen.getByRole('checkbox', { name: 'Attach diagnostics' })).toHaveProperty(
      'checked',
      true,
    );
    fireEvent.change(screen.getByLabelText('Subject'), { target: { value: 'Pump alarm' } });
    fireEvent.change(screen.getByLabelText('What happened? What were you doing at the time?'), {
      target: { value: 'The pump alarm went off at anchor.' },
    });
    fireEvent.click(open);
    const row = await screen.findByRole('button', { name: /Pump alarm/ });
    expect(within(row).getByText('New')).toBeTruthy();

    const [ticket] = (await listMyTickets(u.uid)) as [Ticket];
    const [first] = (await loadTicketMessages(ticket.id)) as [TicketMessage];
    expect(first.body).toContain('architecture: x86_64');
    const r = await testbed.cloud('/__testbed/support/answer', {
      body: { ticketId: ticket.id, body: 'Please check the float switch.', ref: 42 },
    });
    expect(r.status).toBe(200);

    fireEvent.click(row);
    const answer = await screen.findByText('Please check the float switch.');
    const article = answer.closest('article');
    expect(article?.className).toContain('ticket-message-operator');
    expect(within(article as HTMLElement).getByText('Support')).toBeTruthy();
    const heading = await screen.findByRole('heading', { name: /#42/ });
    await within(heading).findByText('Needs your reply');

    fireEvent.click(screen.getByRole('button', { name: 'Mark resolved' }));
    await untilAsync(
      async () => (await listMyTickets(u.uid))[0]?.status === 'resolved',
      'the ticket resolved',
    );
    await within(screen.getByRole('heading', { name: /#42/ })).findByText('Resolved');
    expect(screen.queryByRole('button', { name: 'Mark resolved' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: '← Back' }));
    await screen.findByRole('button', { name: /#42 Pump alarm/ });
  });

  it('asks a signed-out user to sign in', () => {
    render(<SupportCard user={null} />);
    expect(
      screen.getByText('Sign in to open a support ticket and follow its replies here.'),
    ).toBeTruthy();
  });
});
