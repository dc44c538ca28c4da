import { describe, expect, it } from 'vitest';
import { ALERT_CATEGORY_KEYS, type NotifyEndpoint } from '../notify/notifyEndpoints';
import { addWebhook, PUBLIC_HTTPS_TEXT, redactedAddress } from './webhook';

const email: NotifyEndpoint = {
  id: 'email:a@b.test',
  channel: 'email',
  address: 'a@b.test',
  label: '',
  categories: ['flood'],
  verified: true,
};

describe('adding the webhook', () => {
  it.each([['http://example.com/h'], ['https://192.168.1.5/h'], ['https://localhost/h'], ['  ']])(
    'refuses %j with the public-https text',
    (typed) => {
      expect(addWebhook([email], typed, 'slack')).toEqual({ error: PUBLIC_HTTPS_TEXT });
    },
  );

  it('adds it with every category, verified, its format and label, without the fragment', () => {
    const result = addWebhook([email], ' https://hooks.example.test/h/abc#x ', 'discord');
    expect(result).toEqual({
      endpoints: [
        email,
        {
          id: 'webhook:https://hooks.example.test/h/abc',
          channel: 'webhook',
          address: 'https://hooks.example.test/h/abc',
          label: 'Discord',
          categories: [...ALERT_CATEGORY_KEYS],
          verified: true,
          template: 'discord',
        },
      ],
    });
  });

  it('refuses a second webhook', () => {
    const first = addWebhook([], 'https://hooks.example.test/a', 'generic');
    if (!('endpoints' in first)) throw new Error(first.error);
    expect(addWebhook(first.endpoints, 'https://other.example.test/b', 'slack')).toEqual({
      error: 'This vehicle already has an integration. Remove it before adding another.',
    });
  });
});

describe('the address members see', () => {
  it.each([
    ['https://hooks.example.test/services/T0/B0/secret', 'https://hooks.example.test/…'],
    ['https://hooks.example.test:8443/h?key=1', 'https://hooks.example.test:8443/…'],
    ['not a url', '…'],
  ])('%s shows as %s', (address, shown) => {
    expect(redactedAddress(address)).toBe(shown);
  });
});
