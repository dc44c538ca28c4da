// The invitation link: which `?invite=` ids are taken (and out of the address bar), which are
// left alone.
import { beforeEach, describe, expect, it } from 'vitest';
import { capturePendingInvite, PENDING_INVITE_KEY } from './pendingInvites';

function openAt(address: string): void {
  window.history.replaceState(null, '', address);
}

const shown = () => `${window.location.pathname}${window.location.search}${window.location.hash}`;

beforeEach(() => {
  sessionStorage.clear();
  openAt('/');
});

describe('capturePendingInvite', () => {
  it('stores a valid id and takes it out of the address, keeping the rest', () => {
    openAt('/app/?invite=abc_-1&x=1#f');
    expect(capturePendingInvite()).toBe('abc_-1');
    expect(shown()).toBe('/app/?x=1#f');
    expect(sessionStorage.getItem(PENDING_INVITE_KEY)).toBe('abc_-1');
  });

  it('leaves no "?" when the id was the only parameter, and gives the stored id later', () => {
    openAt('/?invite=Z9');
    expect(capturePendingInvite()).toBe('Z9');
    expect(shown()).toBe('/');
    expect(capturePendingInvite()).toBe('Z9');
  });

  it.each([
    ['a dot', 'ab.c'],
    ['65 characters', 'a'.repeat(65)],
    ['nothing', ''],
  ])('ignores an id with %s and leaves it in the address', (_what, id) => {
    sessionStorage.setItem(PENDING_INVITE_KEY, 'earlier1');
    openAt(`/?invite=${id}&x=1`);
    expect(capturePendingInvite()).toBe('earlier1');
    expect(shown()).toBe(`/?invite=${id}&x=1`);
    expect(sessionStorage.getItem(PENDING_INVITE_KEY)).toBe('earlier1');
  });

  it('gives nothing without a parameter or a valid stored id', () => {
    expect(capturePendingInvite()).toBeNull();
    sessionStorage.setItem(PENDING_INVITE_KEY, 'no/good');
    expect(capturePendingInvite()).toBeNull();
  });
});
