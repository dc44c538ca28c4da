import { describe, expect, it } from 'vitest';
import { setItem } from '../../core/profileStorage';
import { setupProfile } from '../../core/testing/profileFixture';
import { readLockdownIntent, saveLockdownIntent } from './lockdownIntent';

setupProfile();

describe('the lockdown intent record', () => {
  it.each([
    ['not JSON', '{both'],
    ['an unknown scope', '{"deviceAcl":"guest","egressFilter":false}'],
    ['a filter that is not a boolean', '{"deviceAcl":"both","egressFilter":"yes"}'],
    ['null', 'null'],
  ])('reads %s as none', (_what, text) => {
    setItem('lockdown_intent_rt_1', text);
    expect(readLockdownIntent('rt_1')).toBeNull();
  });

  it('round-trips a policy per router, in plain local storage only', () => {
    saveLockdownIntent('rt_1', { deviceAcl: 'off', egressFilter: true });
    expect(readLockdownIntent('rt_1')).toEqual({ deviceAcl: 'off', egressFilter: true });
    expect(readLockdownIntent('rt_2')).toBeNull();
    expect(JSON.parse(localStorage.getItem('lockdown_intent_rt_1') ?? '')).toEqual({
      deviceAcl: 'off',
      egressFilter: true,
    });
  });
});
