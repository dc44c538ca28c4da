import { act, renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { setupFakeShell } from '../bridge/testing/fakeShell';
import { scriptedScheduler } from '../core/testing/scriptedScheduler';
import { shellyLanCandidates, useShellyCardReading } from './useShellyCardReading';

const shell = setupFakeShell();

describe('shellyLanCandidates', () => {
  it.each([
    [
      'address, then the mDNS host',
      { localIp: '10.0.0.8', mdnsHost: 'pm-aa.local' },
      ['10.0.0.8', 'pm-aa.local'],
    ],
    [
      'the name a Shelly id implies, lower-cased',
      { localIp: '10.0.0.8', shellyDeviceId: 'ShellyPlus1PM-AA' },
      ['10.0.0.8', 'shellyplus1pm-aa.local'],
    ],
    ['an id without "shelly" implies nothing', { shellyDeviceId: 'pm-aa' }, []],
    [
      'the mDNS host wins over the implied name',
      { mdnsHost: 'x.local', shellyDeviceId: 'shellyflood-1' },
      ['x.local'],
    ],
    ['repeats dropped', { localIp: ' 10.0.0.8 ', mdnsHost: '10.0.0.8' }, ['10.0.0.8']],
  ])('%s', (_name, record, expected) => {
    expect(shellyLanCandidates(record)).toEqual(expected);
  });

  it('outside the desktop shell only the address', () => {
    shell.uninstall();
    expect(shellyLanCandidates({ localIp: '10.0.0.8', mdnsHost: 'pm-aa.local' })).toEqual([
      '10.0.0.8',
    ]);
    expect(shellyLanCandidates({ shellyDeviceId: 'shellyflood-1' })).toEqual([]);
  });
});

describe('readNow', () => {
  // Each "Shelly.GetStatus" waits until the test answers it, with the output it was given.
  function heldReads() {
    const held: ((on: boolean) => void)[] = [];
    shell.answer(
      'lan_http_request',
      () =>
        new Promise((resolve) =>
          held.push((on) =>
            resolve({
              status: 200,
              body: JSON.stringify({ id: 1, result: { 'switch:0': { id: 0, output: on } } }),
              headers: {},
            }),
          ),
        ),
    );
    return held;
  }
  const settle = () => act(() => new Promise((r) => setTimeout(r, 0)));
  const record = {
    id: 'tqm_sh_fresh0001',
    type: 'shelly_sensor',
    role: 'Switch',
    localIp: '10.0.0.8',
  };

  it('joins the read in flight; a fresh read waits it out and reads again', async () => {
    const held = heldReads();
    const clock = scriptedScheduler();
    const { result } = renderHook(() =>
      useShellyCardReading(record, { scheduler: clock.scheduler, now: clock.now }),
    );
    await settle();
    expect(held).toHaveLength(1);
    let joined = false;
    let fresh = false;
    void result.current.readNow().then(() => (joined = true));
    void result.current.readNow(true).then(() => (fresh = true));
    await settle();
    expect(held).toHaveLength(1);
    held[0]?.(false);
    await settle();
    expect([joined, fresh, held.length]).toEqual([true, false, 2]);
    held[1]?.(true);
    await settle();
    expect(fresh).toBe(true);
    expect(result.current.status).toEqual({ 'switch:0': { id: 0, output: true } });
  });
});
