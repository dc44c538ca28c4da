// The support desk's side: the app's notice of a new ticket or reply, and the desk's answer.
import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';
import {
  cloud,
  createUser,
  outbox,
  readDoc,
  reset,
  seedDoc,
  type TestUser,
} from '../lib/client.js';
import { runQuery } from '../lib/firestoreRest.js';
import { requireSet } from './helpers.js';

describe('support', () => {
  let me: TestUser;
  let other: TestUser;

  before(async () => {
    await requireSet();
    await reset({ emulators: true });
    [me, other] = await Promise.all([createUser(), createUser()]);
    await seedDoc('tickets/t1', {
      reporterUid: me.uid,
      subject: 'Pump',
      status: 'new',
      createdAt: 1,
    });
  });

  const notify = (token: string, body: unknown) => cloud('/api/support/notify', { token, body });

  test('a notice is checked against the ticket and recorded in the outbox', async () => {
    const cases: [string, string, unknown, number][] = [
      [
        'own ticket, created',
        me.idToken,
        { ticketId: 't1', as: 'customer', event: 'created' },
        200,
      ],
      ['own ticket, reply', me.idToken, { ticketId: 't1', as: 'customer', event: 'reply' }, 200],
      ["someone else's ticket", other.idToken, { ticketId: 't1', event: 'reply' }, 403],
      ['a missing ticket', me.idToken, { ticketId: 'nope', event: 'reply' }, 403],
      ['an unknown event', me.idToken, { ticketId: 't1', event: 'deleted' }, 400],
      [
        'a ticket id that is a path',
        me.idToken,
        { ticketId: 't1/messages/x', event: 'reply' },
        400,
      ],
    ];
    for (const [name, token, body, want] of cases)
      assert.equal((await notify(token, body)).status, want, name);
    assert.equal(
      (await cloud('/api/support/notify', { body: { ticketId: 't1', event: 'reply' } })).status,
      401,
    );
    const sent = (await outbox()).filter((m) => m.kind === 'support-notify');
    assert.deepEqual(
      sent.map((m) => [m.ticketId, m.event, m.uid]),
      [
        ['t1', 'created', me.uid],
        ['t1', 'reply', me.uid],
      ],
    );
  });

  test('the desk answers as operator, with a ref and a status', async () => {
    const r = await cloud('/__testbed/support/answer', {
      body: { ticketId: 't1', body: 'Try a reset.', ref: 42 },
    });
    assert.equal(r.status, 200);
    const t = await readDoc('tickets/t1');
    assert.equal(t?.ref, 42);
    assert.equal(t?.status, 'waiting_on_customer');
    assert.equal(t?.reporterUid, me.uid);
    const msgs = await runQuery('tickets/t1/messages', [], 'owner');
    assert.deepEqual(
      msgs.docs.map((d) => [d.data.authorRole, d.data.body]),
      [['operator', 'Try a reset.']],
    );
    const bad = await cloud('/__testbed/support/answer', {
      body: { ticketId: 't1', body: 'x', status: 'weird' },
    });
    assert.equal(bad.status, 400);
    const missing = await cloud('/__testbed/support/answer', {
      body: { ticketId: 'nope', body: 'x' },
    });
    assert.equal(missing.status, 404);
  });
});
