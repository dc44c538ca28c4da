// One valve's live state and rules in one place: the poll loop over the hub's long poll and
// the server-observed state, the pending command and its acknowledgement window, the stored
// cycle and the claimed run, the Normal Run rules (auto-restart, software cut-off, runs started
// elsewhere, the wash-down hand-over), the flood shut-off with its start hold, the offline
// episodes and the valve's notices. It reaches the world only through its ports and publishes
// an immutable snapshot after every change; the panel draws the snapshot.
//
//   const session = new ValveSession(config, defaultPorts({ addLog }));
//   session.start();
//   session.subscribe(() => draw(session.getSnapshot()));
//   void session.stop('manual');
import { extractJsonFromMaybeHtml } from '../../bridge/linktapHttp';
import { COMMAND_FALLBACK_BROWSER_TEXT } from '../../bridge/buildTarget';
import { nativeErrorText } from '../../bridge/nativeErrors';
import {
  AUTO_RESTART_DELAY_MS,
  autoRestartDecision,
  normalRunToRun,
  volumeLimitReached,
  washDownPhase,
} from '../normalRun';
import {
  CUT_OFF_TEXT,
  NOT_METERING_TEXT,
  RESTART_CANCELLED_TEXT,
  RESTART_SCHEDULED_TEXT,
  RESTART_SKIPPED_TEXT,
  takeOverText,
  WASH_DOWN_DONE_TEXT,
} from '../runRules';
import {
  FLOOD_ALERT_TEXT,
  FLOOD_ALERT_TITLE,
  IDLE_EPISODE,
  isIdleEpisode,
  LOW_BATTERY_PERCENT,
  OFFLINE_BANNER_MS,
  OFFLINE_BANNER_TEXT,
  OFFLINE_CHECK_MS,
  OFFLINE_ONSET_TEXT,
  ONLINE_TEXT,
  stepOfflineEpisode,
  type OfflineEpisode,
} from '../valveAlerts';
import {
  ackWindowMs,
  GATEWAY_MAX_RUN_MINS,
  NO_LIMIT_LITRES,
  pendingCommandRule,
  REFRESH_AFTER_COMMAND_MS,
  type AddLog,
  type ValveCommandExtra,
} from '../valveExecutor';
import {
  findHubValve,
  hubValveToState,
  type HubValveState,
  type ServerValveState,
} from '../valveState';
import type { Timer, ValveSessionPorts } from './ports';
import {
  FLOW_HISTORY_LIMIT,
  gatewayRefusedText,
  HUB_REPOLL_MS,
  HUB_WAIT_SECS,
  INITIAL_LIVE_STATE,
  MIN_RUN_TEXT,
  MONITOR_ONLY_TEXT,
  NO_HUB_TOOK_IT_TEXT,
  NO_ROUTE_TEXT,
  POLL_FAILED_TEXT,
  START_CANCELLED_BY_FLOOD_TEXT,
  type AlertInputs,
  type StopReason,
  type StopResult,
  type ValveSessionConfig,
  type ValveSnapshot,
  type VolumeSource,
} from './types';

// What the rules keep about the run under way; started afresh when a run is first seen open.
interface RunState {
  /** The last remaining time above 0 seen while it watered; null until one is seen. */
  lastRemain: number | null;
  /** This session sent a stop after the run was first seen open. */
  stoppedByApp: boolean;
  /** A take-over was tried (at most once per outside run). */
  takeOverTried: boolean;
  /** The note that the valve does not meter was written. */
  meterNoted: boolean;
}

interface PendingRestart {
  timer: Timer;
  scheduledAt: number;
  /** The last command time when the restart was decided. */
  commandTime: number;
}

/** Thrown inside a poll that a restart of the loop has replaced. */
const STALE = Symbol('stale poll');

type PollEnd = 'hub' | 'other' | 'idle';

function stopBody(gatewayId: string, deviceId: string): string {
  // cmd first, then gw_id and dev_id: the order the gateway's local API lists them in.
  return JSON.stringify({ cmd: 7, gw_id: gatewayId, dev_id: deviceId });
}

/** Null when the gateway's reply says it took the command; else why not. */
function gatewayRefusal(text: string): string | null {
  let reply: unknown;
  try {
    reply = JSON.parse(extractJsonFromMaybeHtml(text));
  } catch {
    return 'no readable reply';
  }
  if (typeof reply !== 'object' || reply === null || !('ret' in reply)) {
    return 'no readable reply';
  }
  const { ret, msg } = reply as { ret: unknown; msg?: unknown };
  if (ret === 0 || ret === '0') return null;
  return typeof msg === 'string' && msg.trim() !== '' ? msg.trim() : `ret ${String(ret)}`;
}

/** The first of two roads that succeeds; fails with the second's error when both fail. */
function firstSuccess(hub: Promise<void>, gateway: Promise<void>): Promise<void> {
  return new Promise((resolve, reject) => {
    let failures = 0;
    let gatewayError: unknown = null;
    let hubError: unknown = null;
    const failed = () => {
      failures += 1;
      if (failures === 2) reject(gatewayError ?? hubError);
    };
    hub.then(resolve, (e: unknown) => {
      hubError = e;
      failed();
    });
    gateway.then(resolve, (e: unknown) => {
      gatewayError = e;
      failed();
    });
  });
}

const LOOP_KEYS = [
  'deviceId',
  'enabled',
  'gatewayIp',
  'gatewayId',
  'isLocalPollingActive',
  'isCloudPollingActive',
  'pollIntervalSecs',
  'effectiveIntervalSecs',
] as const;

export class ValveSession {
  private cfg: ValveSessionConfig;
  private ports: ValveSessionPorts;
  private snap: ValveSnapshot;
  private readonly listeners = new Set<() => void>();
  private started = false;
  private disposed = false;
  private readonly unsubscribes: (() => void)[] = [];
  private batching = 0;
  private changed = false;

  // The pending command.
  private expected: boolean | null = null;
  private lastCommandTime = 0;
  private windowTimer: Timer | null = null;
  // Only the latest command may settle the pending state; an earlier one that ends later (a
  // start overtaken by a flood stop) still logs, but leaves the newer one's state.
  private commandSeq = 0;
  private appStartedCycle = false;
  private readonly refreshTimers = new Set<Timer>();

  // The loop.
  private rev: number | string | null = null;
  private previousHub: HubValveState | null = null;
  private previousVolume: number | null = null;
  private cycleVolume = 0;
  private effectiveTarget = 0;
  // Set by a pass held on an answer that matches a command but is too young to count.
  private askAtOnce = false;
  private lastPollEnd: number | null = null;
  private pollGen = 0;
  private inFlight = false;
  private loopTimer: Timer | null = null;
  // The last poll found the device disabled or no road on.
  private idle = false;

  // The run rules.
  private run: RunState | null = null;
  private pendingRestart: PendingRestart | null = null;
  private seenCommandTime: number | null = null;

  // The flood.
  private floodActive = false;
  private lastFloodAt: number | null = null;
  private floodSeq = 0;

  // The alerts.
  private episode: OfflineEpisode = { ...IDLE_EPISODE };
  private offlineTimer: Timer | null = null;
  private lowBatteryLatch = false;
  private lastWatering: boolean | null = null;
  private seenAlerts: AlertInputs | null = null;

  constructor(config: ValveSessionConfig, ports: ValveSessionPorts) {
    this.cfg = config;
    this.ports = ports;
    this.snap = Object.freeze({
      ...INITIAL_LIVE_STATE,
      isCommandLoading: false,
      volume: 0,
      volumeOffset: 0,
      durationOffset: 0,
      targetVolume: config.targetVolume,
      targetDuration: config.targetDuration,
      errorMsg: '',
      isFloodAlarmActive: false,
      floodStopError: null,
      washDownTransition: null,
    });
  }

  // --- the store ---------------------------------------------------------------------------

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  readonly getSnapshot = (): ValveSnapshot => this.snap;

  private patch(p: Partial<ValveSnapshot>): void {
    if (this.disposed) return;
    const next = { ...this.snap, ...p };
    const keys = Object.keys(p) as (keyof ValveSnapshot)[];
    if (keys.every((k) => next[k] === this.snap[k])) return;
    this.snap = Object.freeze(next);
    if (this.batching > 0) {
      this.changed = true;
      return;
    }
    this.publish();
  }

  private publish(): void {
    for (const l of [...this.listeners]) l();
    this.watchAlerts();
  }

  /** Runs `fn` with its changes published once, at its end. */
  private batched<T>(fn: () => T): T {
    this.batching += 1;
    try {
      return fn();
    } finally {
      this.batching -= 1;
      if (this.batching === 0 && this.changed) {
        this.changed = false;
        if (!this.disposed) this.publish();
      }
    }
  }

  private setTargets(targetVolume: number, targetDuration: number): void {
    this.patch({ targetVolume, targetDuration });
    this.ports.onTargets(targetVolume, targetDuration);
  }

  // --- life ----------------------------------------------------------------------------------

  /** Starts listening and polling (the panel mounts). */
  start(): void {
    if (this.started) return;
    this.started = true;
    this.disposed = false;
    this.unsubscribes.push(this.ports.listenFlood(() => this.onFlood()));
    this.unsubscribes.push(this.ports.onVisibility(() => this.onVisibility()));
    this.offlineCheck();
    this.watchAlerts();
    this.restart(false);
  }

  /** Stops everything; a poll or command still under way is ignored when it ends. */
  dispose(): void {
    if (this.disposed || !this.started) return;
    this.disposed = true;
    this.started = false;
    this.inFlight = false;
    this.pollGen += 1;
    this.clearLoopTimer();
    this.clearWindowTimer();
    for (const t of this.refreshTimers) this.ports.clearTimeout(t);
    this.refreshTimers.clear();
    this.clearPendingRestart();
    if (this.offlineTimer !== null) this.ports.clearTimeout(this.offlineTimer);
    this.offlineTimer = null;
    for (const off of this.unsubscribes.splice(0)) off();
    if (!isIdleEpisode(this.episode)) this.ports.setWatchAlarm('offline', null, this.ports.now());
    this.episode = { ...IDLE_EPISODE };
  }

  /** Replaces some ports (a component's sinks, which change with its renders). */
  connect(patch: Partial<ValveSessionPorts>): void {
    this.ports = { ...this.ports, ...patch };
  }

  /** The settings the session holds now. */
  get config(): ValveSessionConfig {
    return this.cfg;
  }

  /** The state the last command asked for, until acknowledged or timed out; null for none. */
  get expectedState(): boolean | null {
    return this.expected;
  }

  /** The panel's settings as they are now; the loop restarts when one it depends on changed. */
  configure(next: ValveSessionConfig): void {
    const was = this.cfg;
    this.cfg = next;
    if (next.targetVolume !== was.targetVolume || next.targetDuration !== was.targetDuration) {
      this.patch({ targetVolume: next.targetVolume, targetDuration: next.targetDuration });
    }
    if (!this.started || this.disposed) return;
    if (LOOP_KEYS.some((k) => was[k] !== next[k])) this.restart(false);
    if (next.alertInputs !== was.alertInputs) this.watchAlerts();
  }

  /** Asks for a poll now (a command's refresh, the user's refresh). */
  refresh(): void {
    if (this.started && !this.disposed) this.restart(true);
  }

  // --- commands ------------------------------------------------------------------------------

  /** A start after the rights check: monitor-only users get the note and nothing is sent. */
  readonly startRun = async (minutes: number, litres: number, resumeNormal = false) => {
    if (!this.cfg.canControl) {
      this.ports.addLog('warning', MONITOR_ONLY_TEXT);
      return;
    }
    await this.startRunRaw(minutes, litres, resumeNormal);
  };

  /** A start without the rights check, for callers that made it. */
  readonly startRunRaw = async (minutes: number, litres: number, resumeNormal = false) => {
    if (this.disposed) return;
    const log = this.ports.addLog;
    // A run of no time would be refused by the hub; it is never sent.
    if (!(minutes >= 1)) {
      log('warning', MIN_RUN_TEXT);
      this.patch({ errorMsg: MIN_RUN_TEXT });
      return;
    }
    const seq = ++this.commandSeq;
    const sentAt = this.ports.now();
    const flooded = () => this.lastFloodAt !== null && this.lastFloodAt >= sentAt;
    try {
      let mins = minutes;
      if (mins > GATEWAY_MAX_RUN_MINS) {
        log(
          'info',
          `Requested ${minutes} min exceeds the gateway's ${GATEWAY_MAX_RUN_MINS}-minute maximum — running for ${GATEWAY_MAX_RUN_MINS} minutes.`,
        );
        mins = GATEWAY_MAX_RUN_MINS;
      }
      this.setTargets(litres, mins * 60);
      this.patch({ volume: 0, volumeOffset: 0, durationOffset: 0 });
      this.lastCommandTime = sentAt;
      this.expected = true;
      this.appStartedCycle = true;
      this.ports.saveCycle(this.cfg.deviceId, {
        startedAt: sentAt,
        targetVolumeL: litres,
        durationMins: mins,
      });
      this.clearWindowTimer();
      this.patch({ isCommandLoading: 'start' });
      log('info', `Sending API command: START watering. Duration: ${mins}m, Limit: ${litres}L`);

      this.patch({ errorMsg: '' });
      const cap = litres >= NO_LIMIT_LITRES ? 0 : Math.max(0, Math.round(litres));
      const mode = cap === 0 ? 'washdown' : 'normal';
      const extra: ValveCommandExtra = { durationSecs: Math.round(mins * 60) };
      if (cap > 0) extra.volumeCapL = cap;
      extra.mode = mode;
      if (resumeNormal && mode === 'washdown') extra.resumeNormal = true;
      const taken = await this.ports.hubCommand(
        'open',
        this.cfg.deviceId,
        log,
        extra,
        () => !flooded(),
      );
      if (flooded()) {
        // The hub may have opened the valve after the flood's close: close it again.
        if (taken) void this.stop('limit');
        log('info', START_CANCELLED_BY_FLOOD_TEXT);
        return;
      }
      if (!taken) throw new Error(NO_HUB_TOOK_IT_TEXT);
      // The hub turns this wash-down into Normal Run itself.
      if (extra.resumeNormal) this.patch({ washDownTransition: null });
      this.succeeded(seq);
    } catch (e) {
      this.failed(seq, 'Start', e);
    }
  };

  /** Stops the valve; a `limit` stop (cut-off, flood) is never refused. */
  readonly stop = async (reason: StopReason = 'manual'): Promise<StopResult> => {
    const log = this.ports.addLog;
    if (reason === 'manual' && !this.cfg.canControl) {
      log('warning', MONITOR_ONLY_TEXT);
      return { ok: false, error: MONITOR_ONLY_TEXT };
    }
    if (this.disposed) return { ok: false, error: 'The valve panel is closed.' };
    const seq = ++this.commandSeq;
    try {
      log(
        'warning',
        reason === 'limit'
          ? '⚠️ Valve turned off due to limit reached.'
          : '⚠️ Manual valve turn off initiated.',
      );
      this.lastCommandTime = this.ports.now();
      this.expected = false;
      this.clearWindowTimer();
      this.patch({ washDownTransition: null, isCommandLoading: 'stop', errorMsg: '' });

      const gateway = { ip: this.cfg.stopGatewayIp, id: this.cfg.stopGatewayId };
      const deviceId = this.cfg.deviceId;
      if (reason === 'limit' && gateway.ip !== '' && this.ports.canReachLocalNetwork()) {
        // A limit stop must not wait on a hub that hangs: both roads at once, the first wins.
        const hub = this.ports.hubCommand('close', deviceId, log, {}).then((taken) => {
          if (!taken) throw new Error(NO_HUB_TOOK_IT_TEXT);
        });
        await firstSuccess(hub, this.gatewayStop(gateway.ip, gateway.id));
      } else {
        const taken = await this.ports.hubCommand('close', deviceId, log, {});
        if (!taken) {
          if (!this.ports.canReachLocalNetwork()) throw new Error(COMMAND_FALLBACK_BROWSER_TEXT);
          if (gateway.ip === '') throw new Error(NO_ROUTE_TEXT);
          await this.gatewayStop(gateway.ip, gateway.id);
        }
      }
      this.succeeded(seq);
      return { ok: true };
    } catch (e) {
      return { ok: false, error: this.failed(seq, 'Stop', e) };
    }
  };

  private async gatewayStop(ip: string, gatewayId: string): Promise<void> {
    const res = await this.ports.gatewayPost(ip, stopBody(gatewayId, this.cfg.deviceId));
    if (res.status < 200 || res.status >= 300) throw new Error(`Local HTTP Error ${res.status}`);
    const refused = gatewayRefusal(res.text);
    if (refused !== null) throw new Error(gatewayRefusedText(refused));
    this.ports.addLog('success', 'Local API Stop command received by Gateway.');
  }

  private succeeded(seq: number): void {
    if (this.disposed || seq !== this.commandSeq) return;
    this.clearWindowTimer();
    this.windowTimer = this.ports.setTimeout(() => {
      this.windowTimer = null;
      if (this.expected !== null) {
        this.expected = null;
        this.patch({ isCommandLoading: false });
      }
    }, ackWindowMs(this.cfg.effectiveIntervalSecs));
    const refresh = this.ports.setTimeout(() => {
      this.refreshTimers.delete(refresh);
      this.refresh();
    }, REFRESH_AFTER_COMMAND_MS);
    this.refreshTimers.add(refresh);
  }

  private failed(seq: number, label: 'Start' | 'Stop', e: unknown): string {
    const message = nativeErrorText(e);
    this.ports.addLog('danger', `API ${label} command failed: ${message}`);
    this.patch({ errorMsg: message });
    if (this.disposed || seq !== this.commandSeq) return message;
    this.expected = null;
    this.patch({ isCommandLoading: false });
    return message;
  }

  private clearWindowTimer(): void {
    if (this.windowTimer !== null) this.ports.clearTimeout(this.windowTimer);
    this.windowTimer = null;
  }

  private acknowledge(): void {
    this.expected = null;
    this.clearWindowTimer();
    this.patch({ isCommandLoading: false });
  }

  // --- panel actions -------------------------------------------------------------------------

  /** The end of a wash-down that the session turns into Normal Run; null for none. */
  setWashDownTransition(endTime: number | null): void {
    this.patch({ washDownTransition: endTime });
  }

  /** The hardware alarm card's reset, and what a test clears by hand. */
  setFlags(p: Partial<Pick<ValveSnapshot, 'isBroken' | 'isLeak' | 'isClog' | 'battery'>>): void {
    this.patch(p);
  }

  setErrorMsg(message: string): void {
    this.patch({ errorMsg: message });
  }

  /** The flood flag; clearing it (the acknowledgement) also clears the stop's error. */
  setFloodAlarmActive(active: boolean): void {
    this.floodActive = active;
    if (active) {
      this.patch({ isFloodAlarmActive: true });
      return;
    }
    this.floodSeq += 1;
    this.patch({ isFloodAlarmActive: false, floodStopError: null });
  }

  /**
   * True while a flood stands, or when a flood came at or after `scheduledAt`: every start the
   * session or the panel makes without a click asks first.
   */
  readonly floodBlocksStart = (scheduledAt: number): boolean => {
    if (this.floodActive) return true;
    return this.lastFloodAt !== null && this.lastFloodAt >= scheduledAt;
  };

  // --- the flood ------------------------------------------------------------------------------

  private onFlood(): void {
    if (this.disposed) return;
    const seq = ++this.floodSeq;
    this.lastFloodAt = this.ports.now();
    this.floodActive = true;
    this.patch({ isFloodAlarmActive: true });
    // Neither sound nor alert may keep the valve from closing.
    try {
      this.ports.playSynthesizedAlarm('siren');
    } catch (e) {
      console.error('The flood siren could not play:', e);
    }
    try {
      this.ports.triggerAlert(FLOOD_ALERT_TITLE, FLOOD_ALERT_TEXT, false, { latch: true });
    } catch (e) {
      console.error('The flood alert could not be raised:', e);
    }
    void this.stop('limit').then(
      (result) => {
        if (this.disposed || seq !== this.floodSeq) return;
        this.patch({ floodStopError: result.ok ? null : result.error });
      },
      (e: unknown) => {
        if (this.disposed || seq !== this.floodSeq) return;
        this.patch({ floodStopError: nativeErrorText(e) });
      },
    );
  }

  // --- the loop --------------------------------------------------------------------------------

  private intervalMs(): number {
    return Math.max(0, this.cfg.pollIntervalSecs) * 1000;
  }

  private clearLoopTimer(): void {
    if (this.loopTimer !== null) this.ports.clearTimeout(this.loopTimer);
    this.loopTimer = null;
  }

  private schedule(ms: number): void {
    this.clearLoopTimer();
    if (this.disposed || !this.ports.pageVisible()) return;
    this.loopTimer = this.ports.setTimeout(() => {
      this.loopTimer = null;
      void this.poll();
    }, ms);
  }

  /**
   * A restart of the loop: a poll under way is dropped and asked again at once, since what it
   * waits for may have changed; otherwise the next poll is due as the intervals say. The shown
   * status stays as it is.
   */
  private restart(manual: boolean): void {
    this.clearLoopTimer();
    const c = this.cfg;
    if (!c.enabled || (!c.isLocalPollingActive && !c.isCloudPollingActive)) {
      // Nothing to poll: said at once, and the loop waits for a setting that turns a road on.
      if (this.inFlight) this.pollGen += 1;
      this.inFlight = false;
      this.idle = true;
      this.patch({ connectionStatus: 'disconnected' });
      return;
    }
    if (this.idle) {
      this.idle = false;
      manual = true;
    }
    if (this.inFlight) {
      this.pollGen += 1;
      this.inFlight = false;
      if (this.ports.pageVisible()) void this.poll();
      return;
    }
    if (!this.ports.pageVisible()) return;
    const last = this.lastPollEnd;
    const due = last === null || this.ports.now() - last >= this.intervalMs() - 1000 || manual;
    if (due) void this.poll();
    else this.schedule(this.intervalMs());
  }

  private onVisibility(): void {
    this.clearLoopTimer();
    if (!this.ports.pageVisible() || this.inFlight) return;
    void this.poll();
  }

  /** Whether the rules need the valve's figures at their own cadence rather than the hub's. */
  private runMatters(): boolean {
    return (
      this.snap.isWatering ||
      this.previousHub?.is_watering === true ||
      this.expected !== null ||
      this.pendingRestart !== null ||
      this.snap.washDownTransition !== null
    );
  }

  /**
   * How long the hub may hold this poll. A hub answers a long poll only when its revision moves,
   * and the remaining time and volume may move without it; while a run matters the rules need
   * them every effective interval, and the cut-off as soon as the flow could reach its target.
   */
  private hubWaitSecs(): number {
    if (this.askAtOnce) {
      this.askAtOnce = false;
      return 0;
    }
    if (!this.runMatters()) return HUB_WAIT_SECS;
    let wait = Math.max(1, Math.min(HUB_WAIT_SECS, this.cfg.effectiveIntervalSecs));
    const last = this.previousHub;
    const target = this.effectiveTarget;
    if (last?.is_watering && target > 0 && last.flowLpm > 0 && last.volumeL < target) {
      const secs = Math.ceil(((target - last.volumeL) / last.flowLpm) * 60);
      wait = Math.max(1, Math.min(wait, secs));
    }
    return wait;
  }

  private async poll(): Promise<void> {
    if (this.disposed || !this.ports.pageVisible()) return;
    const gen = ++this.pollGen;
    this.inFlight = true;
    let end: PollEnd = 'other';
    try {
      end = await this.pollOnce(gen);
    } catch (e) {
      if (e === STALE || gen !== this.pollGen || this.disposed) return;
      const where = this.ports.isNativeShell() ? 'Native Proxy' : 'Browser';
      this.patch({
        connectionStatus: 'disconnected',
        errorMsg: `Failed to connect to gateway (${where}): ${nativeErrorText(e)}`,
      });
    }
    if (gen !== this.pollGen || this.disposed) return;
    this.inFlight = false;
    this.lastPollEnd = this.ports.now();
    if (end === 'idle') {
      this.idle = true;
      return;
    }
    this.schedule(end === 'hub' ? HUB_REPOLL_MS : this.intervalMs());
  }

  private async pollOnce(gen: number): Promise<PollEnd> {
    const c = this.cfg;
    if (!c.enabled || (!c.isLocalPollingActive && !c.isCloudPollingActive)) {
      this.patch({ connectionStatus: 'disconnected' });
      return 'idle';
    }
    this.patch({ errorMsg: '' });
    let record: HubValveState | null = null;
    if (c.isLocalPollingActive) {
      try {
        const answer = await this.ports.pollHub(this.rev, this.hubWaitSecs());
        if (gen !== this.pollGen) throw STALE;
        const rev = (answer as { rev?: unknown } | null)?.rev;
        this.rev = typeof rev === 'number' || typeof rev === 'string' ? rev : null;
        const found = findHubValve((answer as { valves?: unknown } | null)?.valves, c.deviceId);
        if (found) record = hubValveToState(found);
      } catch (e) {
        if (e === STALE) throw e;
        record = null;
      }
      if (gen !== this.pollGen || this.disposed) throw STALE;
    }
    const now = this.ports.now();
    if (!record) {
      const server = this.cfg.serverState;
      if (this.ports.signedIn() && server && server.at > 0) {
        this.showServerState(server, now);
        return 'other';
      }
      throw new Error(POLL_FAILED_TEXT);
    }
    this.applyHubRecord(record, now);
    return 'hub';
  }

  private showServerState(s: ServerValveState, now: number): void {
    this.batched(() => this.showServerStateNow(s, now));
  }

  private showServerStateNow(s: ServerValveState, now: number): void {
    const watering = s.isWatering === true;
    const estimated = watering && typeof s.cycleLitres === 'number';
    this.patch({
      isRfLinked: true,
      isBroken: false,
      isLeak: false,
      isClog: false,
      battery: s.battery ?? 0,
      signal: s.signal ?? 0,
      isWatering: watering,
      speed: watering ? (s.flow ?? 0) : 0,
      volumeSource: estimated ? 'estimated' : 'none',
      lastUpdated: s.at,
      connectionStatus: 'connected',
      volume: estimated ? (s.cycleLitres ?? 0) : 0,
    });
    const rule = pendingCommandRule({
      expected: this.expected,
      polled: watering,
      lastCommandTime: this.lastCommandTime,
      now,
      windowMs: ackWindowMs(this.cfg.effectiveIntervalSecs),
      road: 'server',
    });
    if (rule === 'ack') this.acknowledge();
  }

  private applyHubRecord(rec: HubValveState, now: number): void {
    this.batched(() => this.applyHubRecordNow(rec, now));
  }

  private applyHubRecordNow(rec: HubValveState, now: number): void {
    const rule = pendingCommandRule({
      expected: this.expected,
      polled: rec.is_watering,
      lastCommandTime: this.lastCommandTime,
      now,
      windowMs: ackWindowMs(this.cfg.effectiveIntervalSecs),
      road: 'hub',
    });
    if (rule === 'hold') {
      // A matching answer too young to count: the next poll must not be held, or the hub
      // would sit on it until something changed and the command would wait out its window.
      this.askAtOnce = rec.is_watering === this.expected;
      this.patch({ isRfLinked: rec.is_rf_linked, signal: rec.signal, battery: rec.battery });
      return;
    }
    if (rule === 'ack') this.acknowledge();
    if (rule === 'drop') {
      this.expected = null;
      this.patch({ isCommandLoading: false });
    }
    const previous = this.previousHub;

    this.autoRestartRule(previous, rec, now);
    if (previous?.is_watering && !rec.is_watering) {
      this.patch({ volumeOffset: 0, durationOffset: 0 });
    }
    this.patch({
      isRfLinked: rec.is_rf_linked,
      isBroken: rec.is_broken,
      isLeak: rec.is_leak,
      isClog: rec.is_clog,
      signal: rec.signal,
      battery: rec.battery,
    });

    let panelVolume = this.snap.targetVolume;
    if (!rec.is_watering) {
      this.appStartedCycle = false;
      this.ports.clearCycle(this.cfg.deviceId);
      this.cycleVolume = 0;
    } else if (!this.appStartedCycle) {
      const cycle = this.ports.readCycle(this.cfg.deviceId, now);
      if (cycle) {
        this.appStartedCycle = true;
        let volume = this.snap.targetVolume;
        let duration = this.snap.targetDuration;
        if (!(panelVolume > 0) && cycle.targetVolumeL > 0) {
          volume = cycle.targetVolumeL;
          panelVolume = cycle.targetVolumeL;
        }
        if (!(duration > 0) && cycle.durationMins > 0) duration = cycle.durationMins * 60;
        if (volume !== this.snap.targetVolume || duration !== this.snap.targetDuration) {
          this.setTargets(volume, duration);
        }
        this.cycleVolume = cycle.targetVolumeL;
      }
    }

    this.patch({ isWatering: rec.is_watering, speed: rec.is_watering ? rec.flowLpm : 0 });

    if (rec.runCapLitres > 0 && !(panelVolume > 0)) {
      this.setTargets(rec.runCapLitres, this.snap.targetDuration);
    }
    const target =
      panelVolume > 0 ? panelVolume : this.cycleVolume > 0 ? this.cycleVolume : rec.runCapLitres;
    this.effectiveTarget = rec.is_watering ? target : 0;

    this.externalRunRule(rec, target, now);
    this.volumeCutoffRule(rec, target);

    // Usage: only what was measured while the session watched; the first answer is the baseline.
    const before = this.previousVolume;
    if (before !== null) {
      const litres = rec.volumeL < before ? rec.volumeL : rec.volumeL - before;
      if (litres > 0) this.ports.addLitres(now, litres);
    }
    this.previousVolume = rec.volumeL;

    const cycleLitres = this.cfg.serverState?.cycleLitres;
    let source: VolumeSource = 'none';
    let volume = 0;
    if (rec.meters) {
      volume = rec.volumeL;
      source = 'measured';
    } else if (rec.is_watering && typeof cycleLitres === 'number') {
      volume = cycleLitres;
      source = 'estimated';
    }

    const washDownRemaining = this.washDownRule(now);
    this.previousHub = rec;
    this.patch({
      volume,
      volumeSource: source,
      remainDuration: washDownRemaining ?? rec.remain_duration,
      connectionStatus: 'connected',
      lastUpdated: now,
      flowHistory: [...this.snap.flowHistory, { ts: now, speed: rec.flowLpm }].slice(
        -FLOW_HISTORY_LIMIT,
      ),
    });
  }

  // --- the run rules -------------------------------------------------------------------------

  private runFor(cur: HubValveState): RunState | null {
    if (cur.is_watering && !this.run) {
      this.run = { lastRemain: null, stoppedByApp: false, takeOverTried: false, meterNoted: false };
    }
    return this.run;
  }

  private startNormalRun(): void {
    const c = this.cfg;
    const run = normalRunToRun(c.normalRun, c.unit);
    const litres =
      c.normalRunLitres !== undefined && c.normalRunLitres > 0
        ? c.normalRunLitres
        : run.volumeLiters;
    void this.startRun(run.durationMins, litres).catch(() => undefined);
    this.seenCommandTime = this.lastCommandTime;
  }

  private clearPendingRestart(): void {
    if (this.pendingRestart) this.ports.clearTimeout(this.pendingRestart.timer);
    this.pendingRestart = null;
  }

  /** Whether a pending restart must give way: a command since, or a flood since. */
  private restartOverridden(p: PendingRestart): boolean {
    return this.lastCommandTime !== p.commandTime || this.floodBlocksStart(p.scheduledAt);
  }

  private fireRestart(): void {
    const p = this.pendingRestart;
    this.pendingRestart = null;
    if (!p || this.disposed) return;
    // A valve seen open again runs something else by now, which a restart would replace.
    if (this.restartOverridden(p) || this.previousHub?.is_watering) {
      this.ports.addLog('info', RESTART_CANCELLED_TEXT);
      return;
    }
    this.startNormalRun();
  }

  private autoRestartRule(previous: HubValveState | null, cur: HubValveState, now: number): void {
    const log = this.ports.addLog;
    if (this.pendingRestart && this.restartOverridden(this.pendingRestart)) {
      this.clearPendingRestart();
      log('info', RESTART_CANCELLED_TEXT);
    }
    const state = this.runFor(cur);
    const wasWatering = previous?.is_watering === true;
    if (state && wasWatering && !cur.is_watering && this.lastCommandTime !== this.seenCommandTime) {
      state.stoppedByApp = true;
    }
    const decision = autoRestartDecision({
      wasWatering,
      isWatering: cur.is_watering,
      autoRestartEnabled: this.cfg.autoRestart && this.cfg.canControl,
      lastRemainDuration: state?.lastRemain ?? null,
      effectiveIntervalSecs: this.cfg.effectiveIntervalSecs,
      stoppedByApp: state?.stoppedByApp ?? false,
    });
    if (decision === 'skip-manual-stop') log('info', RESTART_SKIPPED_TEXT);
    if (decision === 'restart') {
      log('info', RESTART_SCHEDULED_TEXT);
      this.clearPendingRestart();
      if (this.floodBlocksStart(now)) {
        log('info', RESTART_CANCELLED_TEXT);
      } else {
        this.pendingRestart = {
          timer: this.ports.setTimeout(() => this.fireRestart(), AUTO_RESTART_DELAY_MS),
          scheduledAt: now,
          commandTime: this.lastCommandTime,
        };
      }
    }
    if (cur.is_watering) {
      if (state && cur.remain_duration > 0) state.lastRemain = cur.remain_duration;
    } else {
      // Seen closed: the next open is a new run, and the meter note is armed again.
      this.run = null;
    }
    this.seenCommandTime = this.lastCommandTime;
  }

  private externalRunRule(cur: HubValveState, target: number, now: number): void {
    const state = this.runFor(cur);
    if (!state || state.takeOverTried) return;
    if (target > 0 || this.appStartedCycle || this.expected !== null) return;
    if (this.floodBlocksStart(now)) return;
    // Once per outside run: a refused or failed start would otherwise repeat at every answer.
    state.takeOverTried = true;
    this.ports.addLog('info', takeOverText(this.cfg.normalRun, this.cfg.unit));
    this.startNormalRun();
  }

  private volumeCutoffRule(cur: HubValveState, target: number): void {
    const state = this.runFor(cur);
    if (state && cur.is_watering && target > 0 && !cur.meters && !state.meterNoted) {
      state.meterNoted = true;
      this.ports.addLog('warning', NOT_METERING_TEXT);
    }
    if (!volumeLimitReached(cur.is_watering, target, cur.volumeL)) return;
    if (this.expected === false) return;
    this.ports.addLog('success', CUT_OFF_TEXT);
    void this.stop('limit').catch(() => undefined);
    this.expected = false;
    this.patch({ isCommandLoading: 'stop' });
    if (state) state.stoppedByApp = true;
    this.seenCommandTime = this.lastCommandTime;
  }

  /** While the wash-down hand-over runs, its remaining seconds; else null. */
  private washDownRule(now: number): number | null {
    const phase = washDownPhase(this.snap.washDownTransition, now);
    if (phase.phase === 'running') return phase.remainingSecs;
    if (phase.phase === 'expired') {
      this.ports.addLog('info', WASH_DOWN_DONE_TEXT);
      this.patch({ washDownTransition: null });
      this.startNormalRun();
    }
    return null;
  }

  // --- alerts --------------------------------------------------------------------------------

  private alertInputs(): AlertInputs {
    return this.cfg.alertInputs ?? this.snap;
  }

  private offlineCheck(): void {
    if (this.disposed) return;
    this.offlineTimer = this.ports.setTimeout(() => this.offlineCheck(), OFFLINE_CHECK_MS);
    const p = this.ports;
    const now = p.now();
    const on = this.cfg.alertOffline ?? p.alertOfflineStored();
    if (!on) {
      // Whatever this session put up goes too, banner or episode.
      if (!isIdleEpisode(this.episode)) p.setWatchAlarm('offline', null, now);
      this.episode = { ...IDLE_EPISODE };
      return;
    }
    const { state, event } = stepOfflineEpisode(this.episode, this.alertInputs().isRfLinked, now);
    this.episode = state;
    const episodeId = state.episodeId ?? undefined;
    if (state.downSince !== null && now - state.downSince >= OFFLINE_BANNER_MS) {
      // An open episode keeps its onset text rather than falling back to the banner's.
      const text = state.episodeId === null ? OFFLINE_BANNER_TEXT : OFFLINE_ONSET_TEXT;
      p.setWatchAlarm('offline', text, now, episodeId);
    } else if (state.downSince === null && state.episodeId === null) {
      p.setWatchAlarm('offline', null, now);
    }
    if (event === 'onset') {
      p.setWatchAlarm('offline', OFFLINE_ONSET_TEXT, now, episodeId);
      const quiet = p.isWatchAlarmMuted('offline', now, episodeId);
      p.triggerAlert('Device Offline', OFFLINE_ONSET_TEXT, quiet);
    } else if (event === 'recovery') {
      p.setWatchAlarm('offline', null, now);
      p.triggerAlert('Device Online', ONLINE_TEXT, true);
    }
  }

  private flags(): { lowBattery: boolean; watering: boolean } {
    const c = this.cfg;
    if (c.notifyLowBattery !== undefined && c.notifyWatering !== undefined) {
      return { lowBattery: c.notifyLowBattery, watering: c.notifyWatering };
    }
    const stored = this.ports.alertFlags();
    return {
      lowBattery: c.notifyLowBattery ?? stored.lowBattery,
      watering: c.notifyWatering ?? stored.watering,
    };
  }

  /** The low-battery warning and the opened and closed notices, on each change they watch. */
  private watchAlerts(): void {
    if (!this.started || this.disposed) return;
    const now = this.alertInputs();
    const seen = this.seenAlerts;
    this.seenAlerts = {
      battery: now.battery,
      isWatering: now.isWatering,
      lastUpdated: now.lastUpdated,
      isRfLinked: now.isRfLinked,
    };
    if (!seen || seen.battery !== now.battery) this.lowBatteryCheck(now.battery);
    if (!seen || seen.isWatering !== now.isWatering || seen.lastUpdated !== now.lastUpdated) {
      this.wateringCheck(now.isWatering, now.lastUpdated);
    }
  }

  // Once per dip to 20 % or below, armed again above 20 %.
  private lowBatteryCheck(battery: number): void {
    if (battery > LOW_BATTERY_PERCENT) {
      this.lowBatteryLatch = false;
      return;
    }
    if (battery <= 0 || this.lowBatteryLatch) return;
    if (!this.flags().lowBattery) return;
    this.lowBatteryLatch = true;
    this.ports.triggerAlert('Low Battery', `Gateway battery is low (${battery}%).`, true);
  }

  // The first polled state is only remembered.
  private wateringCheck(isWatering: boolean, lastUpdated: number | null): void {
    if (lastUpdated === null) return;
    const previous = this.lastWatering;
    this.lastWatering = isWatering;
    if (previous === null || previous === isWatering) return;
    if (!this.flags().watering) return;
    const alert = this.ports.triggerAlert;
    if (!isWatering) {
      alert('Water Valve Closed', 'Water flow has stopped.', true);
    } else if (this.ports.presenceMode() === 'unattended') {
      alert(
        'Water Valve Opened',
        'Water flow has started — and the vehicle is marked unattended.',
        false,
      );
    } else {
      alert('Water Valve Opened', 'Water flow has started.', true);
    }
  }

  /** For a caller that logs through the session's sink. */
  get addLog(): AddLog {
    return this.ports.addLog;
  }
}
