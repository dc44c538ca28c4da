import { describe, expect, it } from 'vitest';
import {
  ALERT_CATEGORIES,
  ALERT_CATEGORY_KEYS,
  addEndpoint,
  alertCategoryLabel,
  contactDestinationCount,
  ensurePushEndpoint,
  normalizeAddress,
  othersEndpoints,
  ownEndpoints,
  parseEndpoints,
  removeEndpoint,
  serializeEndpoints,
  setEndpointCategories,
  setMemberCategory,
  setMemberChannel,
  toggleEndpointCategory,
  validateWebhookUrl,
  type NotifyEndpoint,
} from './notifyEndpoints';

const CRITICAL = [
  'flood',
  'shore_power',
  'battery',
  'security',
  'anchor',
  'security_zone',
  'presence',
];

function dest(over: Partial<NotifyEndpoint> & Pick<NotifyEndpoint, 'channel' | 'address'>) {
  return {
    id: `${over.channel}:${over.address}`,
    label: '',
    categories: ['flood'],
    verified: false,
    ...over,
  } as NotifyEndpoint;
}

const email = dest({ channel: 'email', address: 'a@b.test' });
const hook = dest({
  channel: 'webhook',
  address: 'https://hooks.example.com/a',
  template: 'generic',
});

describe('alert categories', () => {
  it('come in their order, critical ones flagged, the label falling back to the key', () => {
    expect(ALERT_CATEGORY_KEYS).toEqual([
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
    ]);
    expect(ALERT_CATEGORIES.filter((c) => c.critical).map((c) => c.key)).toEqual(CRITICAL);
    expect(ALERT_CATEGORIES[1]?.description).toBe(
      'Shore power lost or restored, or the shore voltage out of range',
    );
    expect([alertCategoryLabel('flood'), alertCategoryLabel('fax')]).toEqual([
      'Flood & water intrusion',
      'fax',
    ]);
  });
});

describe('normalizeAddress', () => {
  it.each<[string, string, string | null]>([
    ['email', ' Foo@Example.COM ', 'foo@example.com'],
    ['email', 'foo@example', null],
    ['email', 'fo o@example.com', null],
    ['email', 'a@b@c.com', null],
    ['sms', '+1 (555) 123-4567', '+15551234567'],
    ['whatsapp', '555 123 4567', '5551234567'],
    ['push', '  uid-1 ', 'uid-1'],
    ['push', '   ', null],
    ['fax', '5551234', null],
  ])('%s %j → %j', (channel, text, expected) => {
    expect(normalizeAddress(channel, text)).toBe(expected);
  });

  it.each(['sms', 'whatsapp', 'voice'])('%s: 7 digits are valid, 16 are not', (channel) => {
    expect(normalizeAddress(channel, '555-1234')).toBe('5551234');
    expect(normalizeAddress(channel, '+1234567890123456')).toBeNull();
  });
});

describe('validateWebhookUrl', () => {
  it.each([
    ['plain http', 'http://hooks.example.com/a'],
    ['a user name and password', 'https://user:pw@hooks.example.com/a'],
    ['localhost', 'https://localhost/a'],
    ['a .local host', 'https://boat.local/a'],
    ['a private address', 'https://10.1.2.3/a'],
    ['the whole of 192.0/16', 'https://192.0.2.10/a'],
    ['an IPv6 literal', 'https://[::1]/'],
    ['a numeric host that parses to loopback', 'https://0x7f000001/'],
    ['a dot-less host', 'https://hooks/a'],
    ['2,049 characters', `https://hooks.example.com/${'a'.repeat(2049 - 26)}`],
    ['no URL at all', 'hooks example'],
  ])('refuses %s', (_name, url) => {
    expect(validateWebhookUrl(url)).toBeNull();
  });

  it('accepts a public https URL without its fragment', () => {
    expect(validateWebhookUrl(' https://hooks.example.com/a#x ')).toBe(
      'https://hooks.example.com/a',
    );
    expect(validateWebhookUrl('https://8.8.8.8/a')).toBe('https://8.8.8.8/a');
    expect(validateWebhookUrl(`https://hooks.example.com/${'a'.repeat(2048 - 26)}`)).not.toBeNull();
  });
});

describe('addEndpoint', () => {
  it.each<[string, NotifyEndpoint[], Parameters<typeof addEndpoint>[1], string]>([
    [
      'an invalid address',
      [email],
      { channel: 'email', address: 'nope' },
      'Enter a valid destination.',
    ],
    [
      'an unknown channel',
      [email],
      { channel: 'fax', address: '5551234' },
      'Enter a valid destination.',
    ],
    [
      'the same address again',
      [email],
      { channel: 'email', address: ' A@B.test' },
      'That destination is already on the list.',
    ],
    [
      'a second webhook',
      [hook],
      { channel: 'webhook', address: 'https://other.example.com/' },
      'This vehicle already has an integration. Remove it before adding another.',
    ],
  ])('refuses %s and leaves the list', (_name, list, entry, error) => {
    const before = structuredClone(list);
    expect(addEndpoint(list, entry)).toEqual({ endpoints: before, error });
    expect(list).toEqual(before);
  });

  it('gives a new e-mail the critical categories, unverified unless said, label trimmed', () => {
    expect(addEndpoint([], { channel: 'email', address: 'X@Y.test', label: ' Skipper ' })).toEqual({
      endpoints: [
        {
          id: 'email:x@y.test',
          channel: 'email',
          address: 'x@y.test',
          label: 'Skipper',
          categories: CRITICAL,
          verified: false,
        },
      ],
    });
  });

  it('verifies push, keeps given categories once each, and normalises the webhook kind', () => {
    const [pushed] = addEndpoint([], {
      channel: 'push',
      address: 'u1',
      categories: ['health', 'fax', 'flood', 'health'],
      verified: false,
    }).endpoints;
    expect(pushed).toMatchObject({ verified: true, categories: ['health', 'flood'] });
    expect(
      addEndpoint([], { channel: 'webhook', address: 'https://h.example.com', template: ' Slack ' })
        .endpoints[0]?.template,
    ).toBe('slack');
    expect(
      addEndpoint([], { channel: 'webhook', address: 'https://h.example.com', template: 'teams' })
        .endpoints[0]?.template,
    ).toBe('generic');
  });
});

describe('parseEndpoints and serializeEndpoints', () => {
  it('keeps only sound destinations, each as the data model says', () => {
    const text = JSON.stringify([
      { channel: 'fax', address: '5551234', categories: ['flood'] },
      { channel: 'email', address: 'not an address' },
      {
        channel: 'email',
        address: ' A@B.test',
        label: ' Mate ',
        categories: ['battery', 'fax', 'flood', 'battery'],
        verified: 'true',
        locked: 'yes',
        memberUid: '',
        template: 'slack',
      },
      { channel: 'email', address: 'a@b.test', label: 'repeat' },
      {
        channel: 'push',
        address: 'u1',
        categories: [],
        verified: true,
        memberUid: 'u1',
        locked: true,
      },
      { channel: 'webhook', address: 'https://hooks.example.com/a#x', template: 'Discord' },
      'junk',
      null,
    ]);
    const list = parseEndpoints(text);
    expect(list).toEqual([
      {
        id: 'email:a@b.test',
        channel: 'email',
        address: 'a@b.test',
        label: 'Mate',
        categories: ['battery', 'flood'],
        verified: false,
      },
      {
        id: 'push:u1',
        channel: 'push',
        address: 'u1',
        label: '',
        categories: [],
        verified: true,
        memberUid: 'u1',
        locked: true,
      },
      {
        id: 'webhook:https://hooks.example.com/a',
        channel: 'webhook',
        address: 'https://hooks.example.com/a',
        label: '',
        categories: [],
        verified: false,
        template: 'discord',
      },
    ]);
    // Members in the data model's order, whatever order the objects were built in.
    const written = JSON.parse(
      serializeEndpoints([{ ...list[1], memberUid: 'u1', label: 'x' } as NotifyEndpoint]),
    );
    expect(Object.keys(written[0])).toEqual([
      'id',
      'channel',
      'address',
      'label',
      'categories',
      'verified',
      'memberUid',
      'locked',
    ]);
    expect(parseEndpoints(serializeEndpoints(list))).toEqual(list);
  });

  it.each(['', 'not json', '{"a":1}', 'null'])('reads %j as an empty list', (text) => {
    expect(parseEndpoints(text)).toEqual([]);
  });
});

describe('list edits', () => {
  const locked = dest({ channel: 'push', address: 'u9', locked: true });
  const mine = dest({ channel: 'push', address: 'u1', memberUid: 'u1' });
  const sms = dest({ channel: 'sms', address: '+15551234567', memberUid: 'u1' });
  const voice = dest({ channel: 'voice', address: '+15557654321' });

  it('removeEndpoint leaves a locked or unknown one', () => {
    expect(removeEndpoint([email, locked], locked.id)).toEqual([email, locked]);
    expect(removeEndpoint([email, locked], 'email:zz@z.test')).toEqual([email, locked]);
    expect(removeEndpoint([email, locked], email.id)).toEqual([locked]);
  });

  it('setEndpointCategories keeps the given order without unknown keys or repeats', () => {
    expect(
      setEndpointCategories([email], email.id, ['health', 'fax', 'flood', 'health'])[0]?.categories,
    ).toEqual(['health', 'flood']);
  });

  it('toggleEndpointCategory appends a key switched on, removes one switched off', () => {
    const on = toggleEndpointCategory([email], email.id, 'battery', true);
    expect(on[0]?.categories).toEqual(['flood', 'battery']);
    expect(toggleEndpointCategory(on, email.id, 'flood', false)[0]?.categories).toEqual([
      'battery',
    ]);
    expect(toggleEndpointCategory([email], email.id, 'flood', true)).toEqual([email]);
    expect(toggleEndpointCategory([email], email.id, 'fax', true)).toEqual([email]);
  });

  it('counts contact destinations and tells own from others', () => {
    const list = [email, hook, mine, sms, voice];
    expect(contactDestinationCount(list)).toBe(3);
    expect(othersEndpoints(list, 'u1')).toEqual([email, hook, voice]);
    expect(ownEndpoints(list, 'u1')).toEqual([mine, sms]);
  });
});

describe('own channels', () => {
  const me = { uid: 'u1' };
  const ownPush = dest({ channel: 'push', address: 'u1', memberUid: 'u1', verified: true });
  const ownEmail = dest({
    channel: 'email',
    address: 'me@x.test',
    memberUid: 'u1',
    verified: true,
  });

  it('switching off removes an own e-mail but keeps the own push with no categories', () => {
    const list = [ownPush, ownEmail, email];
    expect(setMemberChannel(list, { ...me, channel: 'email' }, false).endpoints).toEqual([
      ownPush,
      email,
    ]);
    expect(setMemberChannel(list, { ...me, channel: 'push' }, false).endpoints).toEqual([
      { ...ownPush, categories: [] },
      ownEmail,
      email,
    ]);
  });

  it('switching on refills an own destination without categories and leaves one with them', () => {
    const muted = { ...ownPush, categories: [] };
    expect(
      setMemberChannel([muted], { ...me, channel: 'push' }, true).endpoints[0]?.categories,
    ).toEqual(ALERT_CATEGORY_KEYS);
    expect(setMemberChannel([ownEmail], { ...me, channel: 'email' }, true).endpoints).toEqual([
      ownEmail,
    ]);
  });

  it('switching on without an address says what is missing', () => {
    expect(setMemberChannel([email], { ...me, channel: 'push', address: '' }, true)).toEqual({
      endpoints: [email],
      error: 'Sign in to receive app notifications.',
    });
    expect(setMemberChannel([email], { ...me, channel: 'sms' }, true)).toEqual({
      endpoints: [email],
      error: 'Add this to your account details first.',
    });
  });

  it.each<[string, Parameters<typeof setMemberChannel>[1], Partial<NotifyEndpoint>]>([
    [
      'push',
      { ...me, channel: 'push', address: 'u1' },
      { verified: true, categories: [...ALERT_CATEGORY_KEYS] },
    ],
    [
      'e-mail',
      { ...me, channel: 'email', address: 'Me@X.test' },
      { verified: true, categories: CRITICAL as never },
    ],
    ['a phone', { ...me, channel: 'whatsapp', address: '+1 555 123 4567' }, { verified: false }],
    [
      'a confirmed phone',
      { ...me, channel: 'sms', address: '+15551234567', verified: true, label: 'Cell' },
      { verified: true, label: 'Cell' },
    ],
  ])('a new own %s is labelled and marked as its channel wants', (_name, member, expected) => {
    const { endpoints, error } = setMemberChannel([email], member, true);
    expect(error).toBeUndefined();
    expect(endpoints[0]).toEqual(email);
    expect(endpoints[1]).toMatchObject({ label: 'Me', memberUid: 'u1', ...expected });
  });

  it('one category: toggles it, removing an own e-mail left without any, adding with just it', () => {
    const emailMember = { ...me, channel: 'email' as const, address: 'me@x.test' };
    expect(setMemberCategory([ownEmail], emailMember, 'flood', false).endpoints).toEqual([]);
    expect(
      setMemberCategory([ownPush], { ...me, channel: 'push' }, 'flood', false).endpoints[0]
        ?.categories,
    ).toEqual([]);
    expect(setMemberCategory([], emailMember, 'battery', false).endpoints).toEqual([]);
    expect(setMemberCategory([], emailMember, 'battery', true).endpoints).toEqual([
      { ...ownEmail, label: 'Me', categories: ['battery'] },
    ]);
  });

  it('ensurePushEndpoint adds the account once', () => {
    const once = ensurePushEndpoint([email], 'u1');
    expect(once).toEqual([
      email,
      {
        id: 'push:u1',
        channel: 'push',
        address: 'u1',
        label: 'This account',
        categories: [...ALERT_CATEGORY_KEYS],
        verified: true,
        memberUid: 'u1',
      },
    ]);
    expect(ensurePushEndpoint(once, 'u1')).toEqual(once);
    expect(ensurePushEndpoint([email], '')).toEqual([email]);
  });
});
