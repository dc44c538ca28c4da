import { describe, expect, it, vi } from 'vitest';
import { changePassword, validatePasswordChange } from './passwordChange';

describe('validatePasswordChange', () => {
  it.each<[string, Parameters<typeof validatePasswordChange>[0], string | null]>([
    [
      'a good change',
      { currentPassword: 'old-pw', newPassword: 'new-pw', confirmPassword: 'new-pw' },
      null,
    ],
    [
      'a short one',
      { currentPassword: 'old', newPassword: '12345', confirmPassword: '12345' },
      'New password must be at least 6 characters.',
    ],
    [
      'a mismatch',
      { currentPassword: 'old', newPassword: '123456', confirmPassword: '123457' },
      'New passwords do not match.',
    ],
    [
      'no change',
      { currentPassword: 'same-pw', newPassword: 'same-pw', confirmPassword: 'same-pw' },
      'New password must differ from the current one.',
    ],
    ['a first password', { newPassword: 'new-pw', confirmPassword: 'new-pw' }, null],
  ])('%s', (_name, change, expected) => {
    expect(validatePasswordChange(change)).toBe(expected);
  });
});

describe('changePassword', () => {
  const change = { currentPassword: 'old-pw', newPassword: 'new-pw', confirmPassword: 'new-pw' };
  it.each<[string, string, string]>([
    ['a wrong current password', 'auth/invalid-credential', 'Current password is incorrect.'],
    ['too many attempts', 'auth/too-many-requests', 'Too many attempts — please try again later.'],
    ['a weak password', 'auth/weak-password', 'New password is too weak.'],
    [
      'an old session',
      'auth/requires-recent-login',
      'For security, please sign out and back in, then retry.',
    ],
  ])('maps %s', async (_name, code, error) => {
    const actions = {
      reauthenticate: vi.fn(async () => {
        throw Object.assign(new Error('x'), { code });
      }),
      updatePassword: vi.fn(async () => undefined),
    };
    expect(await changePassword(change, actions)).toEqual({ ok: false, error });
    expect(actions.updatePassword).not.toHaveBeenCalled();
  });

  it('re-authenticates, then updates', async () => {
    const order: string[] = [];
    const actions = {
      reauthenticate: async (p: string) => void order.push(`re:${p}`),
      updatePassword: async (p: string) => void order.push(`up:${p}`),
    };
    expect(await changePassword(change, actions)).toEqual({ ok: true });
    expect(order).toEqual(['re:old-pw', 'up:new-pw']);
  });

  it('does nothing for an invalid change', async () => {
    const actions = { reauthenticate: vi.fn(), updatePassword: vi.fn() };
    expect(await changePassword({ ...change, confirmPassword: 'other' }, actions)).toEqual({
      ok: false,
      error: 'New passwords do not match.',
    });
    expect(actions.reauthenticate).not.toHaveBeenCalled();
  });
});
