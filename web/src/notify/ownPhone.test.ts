import { describe, expect, it } from 'vitest';
import type { NotifyEndpoint } from './notifyEndpoints';
import { alignOwnPhoneDestinations, type OwnPhoneContact } from './ownPhone';

const ME = 'deck-user-0001';
const sms = (
  address: string,
  categories: NotifyEndpoint['categories'],
  memberUid = ME,
): NotifyEndpoint => ({
  id: `sms:${address}`,
  channel: 'sms',
  address,
  label: 'Me',
  categories,
  verified: true,
  memberUid,
});
const whatsapp = (address: string, categories: NotifyEndpoint['categories']): NotifyEndpoint => ({
  ...sms(address, categories),
  id: `whatsapp:${address}`,
  channel: 'whatsapp',
});
const MOM: NotifyEndpoint = {
  id: 'email:mom@example.com',
  channel: 'email',
  address: 'mom@example.com',
  label: 'Mom',
  categories: ['flood'],
  verified: true,
};
const contact = (
  mobile: string,
  messaging: 'sms' | 'whatsapp',
  mobileVerified: boolean,
): OwnPhoneContact => ({
  mobile,
  messaging,
  mobileVerified,
});

describe('alignOwnPhoneDestinations', () => {
  it.each<[string, NotifyEndpoint[], OwnPhoneContact, NotifyEndpoint[]]>([
    [
      'a channel change moves the destination, categories and place kept',
      [sms('+15551230100', ['flood', 'battery']), MOM],
      contact('+15551230100', 'whatsapp', false),
      [{ ...whatsapp('+15551230100', ['flood', 'battery']), verified: false }, MOM],
    ],
    [
      'a new number, the old one gone',
      [MOM, sms('+15551230100', ['flood'])],
      contact('+1 555 123 0199', 'sms', true),
      [MOM, sms('+15551230199', ['flood'])],
    ],
    [
      'two own phone destinations become one, their categories joined',
      [sms('+15551230100', ['flood']), whatsapp('+15551230100', ['climate', 'flood'])],
      contact('+15551230100', 'whatsapp', true),
      [whatsapp('+15551230100', ['flood', 'climate'])],
    ],
    [
      'without a mobile it is removed',
      [sms('+15551230100', ['flood']), MOM],
      contact('', 'sms', false),
      [MOM],
    ],
    [
      'another member’s text destination is left alone',
      [sms('+15551230100', ['flood'], 'other')],
      contact('+15551230199', 'whatsapp', true),
      [sms('+15551230100', ['flood'], 'other')],
    ],
    ['nothing own: nothing added', [MOM], contact('+15551230100', 'sms', true), [MOM]],
  ])('%s', (_, list, c, want) => {
    expect(alignOwnPhoneDestinations(list, ME, c)).toEqual(want);
  });
});
