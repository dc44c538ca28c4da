import { describe, expect, it } from 'vitest';
import { isVehicleOwner, myVehicleRole, normalizeEmail, vehicleOwner } from './sharing';

const ME = 'uid-me';

describe('roles from the vehicle document', () => {
  it.each<[string, Record<string, unknown> | null, string | null]>([
    ['a members entry', { allowedUsers: [ME], members: { [ME]: { role: 'monitor' } } }, 'monitor'],
    [
      'the entry wins over allowedUsers',
      { allowedUsers: [ME], members: { [ME]: { role: 'control' } } },
      'control',
    ],
    [
      'an allowedUsers entry with no members entry',
      { allowedUsers: ['other', ME], members: { other: { role: 'admin' } } },
      'coowner',
    ],
    [
      'an unknown role text is no role at all',
      { allowedUsers: [ME], members: { [ME]: { role: 'captain' } } },
      null,
    ],
    ['an entry that is not a map', { allowedUsers: [ME], members: { [ME]: 'coowner' } }, null],
    ['neither entry', { allowedUsers: ['other'], members: {} }, null],
    ['no document', null, null],
  ])('myVehicleRole: %s', (_name, doc, role) => {
    expect(myVehicleRole(doc, ME)).toBe(role);
  });

  it('myVehicleRole without a signed-in user is no role', () => {
    expect(myVehicleRole({ allowedUsers: [ME] })).toBeNull();
  });

  it.each<[string, Record<string, unknown> | null, string | null]>([
    ['owner when set', { owner: 'o1', allowedUsers: ['a', 'b'] }, 'o1'],
    ['the single allowedUsers entry without one', { allowedUsers: ['a'] }, 'a'],
    ['none with two entries and no owner', { allowedUsers: ['a', 'b'] }, null],
    ['none for an empty owner and no entries', { owner: '', allowedUsers: [] }, null],
    ['none without a document', null, null],
  ])('vehicleOwner: %s', (_name, doc, owner) => {
    expect(vehicleOwner(doc)).toBe(owner);
  });

  it('isVehicleOwner needs a non-empty id equal to the owner', () => {
    expect(isVehicleOwner({ allowedUsers: ['a'] }, 'a')).toBe(true);
    expect(isVehicleOwner({ owner: 'o1', allowedUsers: ['a'] }, 'a')).toBe(false);
    expect(isVehicleOwner({ allowedUsers: ['a', 'b'] }, 'a')).toBe(false);
    expect(isVehicleOwner({}, '')).toBe(false);
    expect(isVehicleOwner({ owner: '' }, '')).toBe(false);
  });

  it('normalizeEmail trims and lower-cases', () => {
    expect(normalizeEmail('  Skipper@Example.ORG ')).toBe('skipper@example.org');
    expect(normalizeEmail(null)).toBe('');
  });
});
