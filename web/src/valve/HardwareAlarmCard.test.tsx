// The hardware alarm card over the valve's wiring (hub answers scripted through the fake shell),
// its real polling loop and alarm hook: what each flag shows, and the reset until the next answer.
import { act, fireEvent, render, screen } from '@testing-library/react';
import { useCallback } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { UseAlarm } from '../alarms/useAlarm';
import type { FakeArgs } from '../bridge/testing/fakeShell';
import { failWith } from '../bridge/testing/fakeShell';
import { setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import { installFakeAudio } from '../test/fakeAudio';
import {
  ALARMS_RESET_TEXT,
  HardwareAlarmCard,
  hardwareAlarmProps,
  LEAK_TEXT,
  PIPE_BREAK_TEXT,
  type HardwareAlarmCardProps,
} from './HardwareAlarmCard';
import { useTestValve } from './testing/testValve';

const { shell } = setupProfile();
installFakeAudio();

const STATE_URL = 'http://127.0.0.1:8722/api/hub/linktap/state';
const noop = () => undefined;

describe('what the flags show', () => {
  const props = (flags: Partial<HardwareAlarmCardProps>): HardwareAlarmCardProps => ({
    isBroken: false,
    isLeak: false,
    isClog: false,
    setIsBroken: noop,
    setIsLeak: noop,
    setIsClog: noop,
    setBattery: noop,
    addLog: noop,
    setActiveAlarmSound: noop,
    ...flags,
  });

  it.each([
    { flags: { isBroken: true }, texts: [PIPE_BREAK_TEXT] },
    { flags: { isBroken: true, isLeak: true }, texts: [PIPE_BREAK_TEXT] },
    { flags: { isLeak: true }, texts: [LEAK_TEXT] },
    { flags: { isClog: true }, texts: [] },
  ])('$flags', ({ flags, texts }) => {
    render(<HardwareAlarmCard {...props(flags)} />);
    const anomaly = screen.queryByRole('alert');
    if (texts.length === 0) expect(anomaly).toBeNull();
    else expect(anomaly).toHaveTextContent(`CRITICAL WATER ANOMALY${texts.join('')}`);
    expect(screen.getByRole('heading', { name: 'System Alarms' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Acknowledge & Reset' })).toBeInTheDocument();
  });

  it('shows nothing without a flag', () => {
    const { container } = render(<HardwareAlarmCard {...props({})} />);
    expect(container).toBeEmptyDOMElement();
  });
});

describe('"Acknowledge & Reset"', () => {
  let answers: (() => unknown)[];
  // The long poll that the hub holds open until something changes.
  let held: ((reply: unknown) => void) | null;
  let log: [string, string][];
  let alarm: UseAlarm | null;

  const hubRecord = (fields: Record<string, unknown>) => ({
    status: 200,
    headers: {},
    body: JSON.stringify({ rev: 1, valves: [{ devId: 'D1', battery: 40, ...fields }] }),
  });

  function Panel() {
    const addLog = useCallback((type: string, message: string) => {
      log.push([type, message]);
    }, []);
    const valve = useTestValve({
      device: { id: 'tqm_lt_1', linktapDeviceId: 'D1', enabled: true },
      gatewayIp: '127.0.0.2',
      isLocalPollingActive: true,
      addLog,
    });
    alarm = valve.alarm;
    return (
      <>
        <output aria-label="battery">{`${valve.state.battery}%`}</output>
        <HardwareAlarmCard {...hardwareAlarmProps(valve)} />
      </>
    );
  }

  beforeEach(() => {
    answers = [];
    held = null;
    log = [];
    alarm = null;
    setItem('lt_alarm_sound', 'siren');
    setItem('lt_alarm_repeat', '5');
    setItem('lt_notif_enabled', 'false');
    setItem('lt_active_vehicle_id', 'v_1');
    setItem('lt_hub_key_v_1', 'k-test');
    shell.answer('lan_http_request', (args: FakeArgs) => {
      if (!String(args.url).startsWith(STATE_URL)) return failWith('connection refused');
      const next = answers.shift();
      if (next) return next();
      return new Promise((resolve) => {
        held = resolve;
      });
    });
    vi.useFakeTimers({
      toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'],
    });
  });

  afterEach(() => {
    vi.useRealTimers();
  });

  const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

  it('clears the three flags, shows 95 %, logs, releases the latch; the next answer brings them back', async () => {
    answers.push(() => hubRecord({ broken: '1', leak: '1', clog: '1' }));
    render(<Panel />);
    await advance(0);
    expect(screen.getByRole('alert')).toHaveTextContent(PIPE_BREAK_TEXT);
    expect(screen.getByLabelText('battery')).toHaveTextContent('40%');
    act(() => alarm?.triggerAlert('CRITICAL', 'Pipe break.', false, { latch: true }));
    expect(alarm?.activeAlarmSound).toBe('siren');

    fireEvent.click(screen.getByRole('button', { name: 'Acknowledge & Reset' }));
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.queryByRole('heading', { name: 'System Alarms' })).toBeNull();
    expect(screen.getByLabelText('battery')).toHaveTextContent('95%');
    expect(log.at(-1)).toEqual(['success', ALARMS_RESET_TEXT]);
    expect(alarm?.activeAlarmSound).toBeNull();

    // The valve still reports its leak in the next answer.
    await advance(600);
    expect(held).not.toBeNull();
    act(() => held?.(hubRecord({ leak: '1' })));
    await advance(0);
    expect(screen.getByRole('alert')).toHaveTextContent(LEAK_TEXT);
    expect(screen.getByLabelText('battery')).toHaveTextContent('40%');
  });
});
