// The cloud's reading of roles from a vehicle document (no stand-ins needed).
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import {
  accessFromDoc,
  hasPermission,
  ownerOf,
  requireVid,
  ROLES,
  ROLE_PERMISSIONS,
  roleOf,
  type Permission,
} from '../cloud/src/access.js';
import { HttpError } from '../cloud/src/http.js';

describe('roles on a vehicle document', () => {
  const doc = {
    allowedUsers: ['a', 'b', 'c', 'd'],
    members: {
      a: { role: 'coowner' },
      b: { role: 'monitor' },
      c: { role: 'captain' },
      x: { role: 'admin' },
    },
    owner: 'a',
  };

  test('role: the members entry, an unknown role is none, coowner by fallback, none outside', () => {
    const cases: [string, string | null][] = [
      ['a', 'coowner'],
      ['b', 'monitor'],
      ['c', null],
      ['d', 'coowner'],
      ['e', null],
    ];
    for (const [uid, role] of cases) assert.equal(roleOf(doc, uid), role, uid);
  });

  test('owner: the field, else the single entry of a one-entry allowedUsers', () => {
    assert.equal(ownerOf(doc), 'a');
    assert.equal(ownerOf({ allowedUsers: ['z'] }), 'z');
    assert.equal(ownerOf({ allowedUsers: ['y', 'z'] }), null);
    assert.equal(ownerOf({}), null);
  });

  test('permissions: each role adds to the one below; the owner alone transfers', () => {
    for (let i = 1; i < ROLES.length; i++) {
      const [below, role] = [ROLES[i - 1], ROLES[i]];
      assert.ok(below && role);
      for (const p of ROLE_PERMISSIONS[below])
        assert.ok(ROLE_PERMISSIONS[role].has(p), `${role} lacks ${p}`);
    }
    const cases: [string | null, boolean, Permission, boolean][] = [
      ['monitor_quiet', false, 'view', true],
      ['monitor_quiet', false, 'receive_alerts', false],
      ['monitor', false, 'receive_alerts', true],
      ['control', false, 'control_devices', true],
      ['control', false, 'change_settings', false],
      ['admin', false, 'change_settings', true],
      ['admin', false, 'view_secrets', false],
      ['coowner', false, 'change_secrets', true],
      ['coowner', false, 'transfer_ownership', false],
      [null, true, 'transfer_ownership', true],
      [null, false, 'view', false],
    ];
    for (const [role, isOwner, p, want] of cases) {
      assert.equal(
        hasPermission({ role: role as never, isOwner }, p),
        want,
        `${role} ${isOwner} ${p}`,
      );
    }
  });

  test('nothing for someone outside allowedUsers, whatever their entry says', () => {
    const x = accessFromDoc('v1', doc, 'x');
    assert.equal(x.member, false);
    assert.equal(x.can('view'), false);
    const owner = accessFromDoc('v1', { allowedUsers: ['b'], owner: 'a' }, 'a');
    assert.equal(owner.can('view'), false);
    const a = accessFromDoc('v1', doc, 'a');
    assert.ok(a.isOwner && a.can('transfer_ownership'));
    const missing = accessFromDoc('v1', null, 'a');
    assert.equal(missing.exists, false);
    assert.equal(missing.can('view'), false);
  });

  test('vehicle ids are plain document ids', () => {
    for (const ok of ['v_abc123xyz', 'demo-vehicle']) assert.equal(requireVid(ok), ok);
    for (const [bad, msg] of [
      [undefined, 'vid required'],
      ['', 'vid required'],
      ['a/b', 'invalid vid'],
      ['..', 'invalid vid'],
      [['v_1'], 'invalid vid'],
      ['x'.repeat(65), 'invalid vid'],
    ] as const) {
      assert.throws(
        () => requireVid(bad),
        (e: unknown) => e instanceof HttpError && e.status === 400 && e.message === msg,
      );
    }
  });
});
