import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { demoLogin, deploymentName } from '../bridge/deployment';
import {
  DEMO_EMAIL,
  handleDemoLink,
  isDemoDomainEmail,
  isDemoEmail,
  resetDemoLinkForTests,
  withoutDemoParam,
} from './demoAccount';

afterEach(() => {
  resetDemoLinkForTests();
  window.history.replaceState(null, '', '/');
});

describe('demo addresses', () => {
  const domain = DEMO_EMAIL.split('@')[1] ?? '';
  it.each<[string, boolean, boolean]>([
    [DEMO_EMAIL, true, true],
    [` ${DEMO_EMAIL.toUpperCase()} `, true, false],
    [`crew@${domain}`, false, true],
    [`crew@${domain.toUpperCase()}`, false, true],
    [`crew@not${domain}`, false, false],
    [`crew@${domain}.example`, false, false],
    ['', false, false],
  ])('%j: the demo login %s, the demo domain %s', (address, demo, demoDomain) => {
    expect(isDemoEmail(address)).toBe(demo);
    expect(isDemoDomainEmail(address)).toBe(demoDomain);
  });
});

describe('the demo link', () => {
  it('drops only the demo parameter', () => {
    expect(withoutDemoParam('berthlark://localhost/a/b?x=1&demo=1&y=2#frag')).toBe(
      '/a/b?x=1&y=2#frag',
    );
    expect(withoutDemoParam('berthlark://localhost/?demo=1')).toBe('/');
  });

  it('opens the demo once per page load, and only for nobody signed in', async () => {
    const open = vi.fn(
      async () => 'The demo isn’t available right now. Please sign in or create an account.',
    );
    window.history.replaceState(null, '', '/?demo=1&tab=2#x');
    expect(await handleDemoLink(false, open)).toBe(
      'The demo isn’t available right now. Please sign in or create an account.',
    );
    expect(window.location.search).toBe('?tab=2');
    expect(window.location.hash).toBe('#x');
    window.history.replaceState(null, '', '/?demo=1');
    expect(await handleDemoLink(false, open)).toBeNull();
    expect(open).toHaveBeenCalledTimes(1);

    resetDemoLinkForTests();
    expect(await handleDemoLink(true, open)).toBeNull();
    expect(open).toHaveBeenCalledTimes(1);
    expect(window.location.search).toBe('');
  });
});

describe('the local deployment', () => {
  it.runIf(deploymentName === 'local')(
    'signs in to the seed’s demo account, which belongs to no vehicle',
    () => {
      const seed = JSON.parse(
        readFileSync(resolve(process.cwd(), '../testbed/seed/dev.json'), 'utf8'),
      ) as { accounts: { uid: string; email: string; password: string }[]; documents: object };
      const account = seed.accounts.find((a) => a.email === demoLogin.email);
      expect(account?.password).toBe(demoLogin.password);
      expect(demoLogin.password).not.toBe('');
      expect(JSON.stringify(seed.documents)).not.toContain(account?.uid);
      // Its own domain, not the one of the other local accounts.
      expect(seed.accounts.filter((a) => isDemoDomainEmail(a.email))).toEqual([account]);
    },
  );
});
