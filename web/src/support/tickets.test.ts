// Ticket texts that need no store: the body with diagnostics, labels and the read defaults.
import { describe, expect, it } from 'vitest';
import { BODY_MAX, composeTicketBody, readTicket, ticketLabel } from './tickets';

const SEPARATOR = '\n\n--- diagnostics (attached from the app) ---\n';
const TRUNCATED = '\n\n[diagnostics truncated to fit]';

describe('composeTicketBody', () => {
  const room = (body: string) => BODY_MAX - body.length - SEPARATOR.length;

  it.each<[string, string, string | null, (out: string, body: string, diag: string) => void]>([
    [
      '9,900 characters stay alone',
      'a'.repeat(9_900),
      'd'.repeat(500),
      (out, b) => expect(out).toBe(b),
    ],
    ['without diagnostics the body alone', '  hello  ', null, (out) => expect(out).toBe('hello')],
    [
      '2,000 characters get the whole diagnostics',
      'b'.repeat(2_000),
      'diag text',
      (out, b, d) => expect(out).toBe(b + SEPARATOR + d),
    ],
    [
      'diagnostics beyond the room are cut with the note',
      'b'.repeat(2_000),
      'x'.repeat(20_000),
      (out, b) => {
        expect(out).toBe(b + SEPARATOR + 'x'.repeat(room(b) - 32) + TRUNCATED);
        expect(out.endsWith(TRUNCATED)).toBe(true);
      },
    ],
    [
      'a body over the limit is cut to it',
      'c'.repeat(12_000),
      'diag',
      (out) => expect(out).toBe('c'.repeat(BODY_MAX)),
    ],
    [
      'room of exactly 200 still attaches',
      'e'.repeat(BODY_MAX - SEPARATOR.length - 200),
      'y'.repeat(300),
      (out, b) => expect(out).toBe(b + SEPARATOR + 'y'.repeat(168) + TRUNCATED),
    ],
  ])('%s', (_name, body, diag, check) => {
    const out = composeTicketBody(body, diag);
    check(out, body.trim(), diag ?? '');
    expect(out.length).toBeLessThanOrEqual(BODY_MAX);
  });
});

describe('labels and reads', () => {
  it.each([
    [{ id: 'AbC123xyz', ref: null }, '#AbC123'],
    [{ id: 'AbC123xyz', ref: 42 }, '#42'],
  ])('%o is %s', (t, label) => expect(ticketLabel(t)).toBe(label));

  it('reads unknown statuses as new and fills the defaults', () => {
    const t = readTicket('AbC123xyz', { status: 'escalated', createdAt: 5, ref: 0 });
    expect(t).toMatchObject({
      status: 'new',
      subject: '(no subject)',
      lastMessageAt: 5,
      ref: null,
    });
    expect(ticketLabel(t)).toBe('#AbC123');
    expect(
      readTicket('x', {
        status: 'waiting_on_customer',
        subject: 'S',
        createdAt: 5,
        lastMessageAt: 9,
      }),
    ).toMatchObject({ status: 'waiting_on_customer', subject: 'S', lastMessageAt: 9 });
  });
});
