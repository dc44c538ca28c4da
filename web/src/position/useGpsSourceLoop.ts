// The GPS source loop: runs every position source this installation owns, polling it on its
// interval or listening to its live feed, saves the fixes as the vehicle's position and reports
// them to the cloud. It restarts whenever the sources change and logs each source's state
// changes (working, failing) once, to the source's event log.
import { useEffect } from 'react';
import { appendDeviceEvent } from '../alarms/eventLog';
import { isNativeShell } from '../bridge/linktapHttp';
import { getDevices } from '../core/VehicleManager';
import { onWindowEvent } from '../core/windowEvents';
import { toFix, type Fix } from './fix';
import { readGpsFix, startLiveNmea, watchDeviceFix } from './gpsReaders';
import {
  canListen,
  createFixDecider,
  getInstallId,
  listGpsSources,
  measurementFields,
  reportMeasurement,
  writeVehicleLocation,
  type PositionSrc,
} from './gpsSmart';
import { gpsSourceKind, type GpsSource } from './gpsSources';

export const FIRST_POLL_MS = 3_000;
export const LIVE_ACTIVE_TEXT = 'live feed active';
export const LIVE_FAILED_TEXT = 'live feed failed to start';
export const FIX_RESTORED_TEXT = 'fix restored';
export const POLL_FAILED_TEXT = 'poll failed';
const UNNAMED = 'GPS source';

/** Seconds between polls (and a live source's report interval): at least 30, 120 when unset. */
export function sourceIntervalSec(source: GpsSource): number {
  const sec = Number(source.gpsPollSec);
  return Math.max(30, Number.isFinite(sec) && sec > 0 ? sec : 120);
}

/** The sources this installation runs: its own phone source, NMEA in the shell, every router. */
export function runnableSources(sources: readonly GpsSource[]): GpsSource[] {
  return sources.filter((s) => {
    const { kind } = gpsSourceKind(s.gpsSource);
    if (kind === 'phone') return s.gpsInstallId === getInstallId();
    if (kind === 'nmea') return isNativeShell();
    return true;
  });
}

// What a restart depends on. Credentials are read at each poll, so they stay out of it; the
// name only shapes log texts, read when one is written.
function signatureOf(sources: readonly GpsSource[]): string {
  return JSON.stringify(
    sources.map((s) => [
      s.id,
      gpsSourceKind(s.gpsSource).kind,
      s.gpsHost ?? null,
      s.gpsPort ?? null,
      s.gpsProtocol ?? null,
      sourceIntervalSec(s),
      s.gpsMode ?? null,
    ]),
  );
}

const errorText = (e: unknown, fallback: string) =>
  e instanceof Error && e.message !== '' ? e.message : fallback;

/** Starts the loop; the returned function stops every timer and feed. */
export function startGpsSourceLoop(): () => void {
  let signature: string | null = null;
  let stopRunning: () => void = () => {};
  // The current record of each source, for the names in log texts.
  let names = new Map<string, string | undefined>();

  const runAll = (sources: readonly GpsSource[]): (() => void) => {
    const stops: (() => void)[] = [];
    let live = true;
    for (const source of sources) {
      const { kind } = gpsSourceKind(source.gpsSource);
      // null until the first outcome after this start: a first success is not news.
      let ok: boolean | null = null;
      const status = (success: boolean, text: string) => {
        if (!live) return;
        const was = ok;
        ok = success;
        if (was === success || (was === null && success)) return;
        const name = names.get(source.id) || UNNAMED;
        appendDeviceEvent(source.id, {
          ts: Date.now(),
          type: success ? 'info' : 'warning',
          message: `${name}: ${text}`,
        });
      };
      const save = (fix: Fix) =>
        writeVehicleLocation({ ...fix, ts: Date.now(), src: kind as PositionSrc });
      const report = (fix: Fix) => {
        void reportMeasurement(source.id, 'gps.measurement', measurementFields(fix));
      };
      const intervalMs = sourceIntervalSec(source) * 1000;

      if (source.gpsMode === 'listen' && canListen(kind)) {
        const decide = createFixDecider(intervalMs);
        const onFix = (candidate: Fix) => {
          const fix = toFix(candidate);
          if (!live || !fix) return;
          const { save: saveIt, report: reportIt } = decide(fix, Date.now());
          if (saveIt) save(fix);
          if (reportIt) report(fix);
          status(true, LIVE_ACTIVE_TEXT);
        };
        if (kind === 'phone') {
          stops.push(watchDeviceFix(onFix, (text) => status(false, text || LIVE_FAILED_TEXT)));
          status(true, LIVE_ACTIVE_TEXT);
        } else {
          const feed = startLiveNmea(source.id, source, onFix);
          stops.push(() => feed.stop());
          feed.then(
            (stop) => {
              // Started after this run ended: stop() has already been asked for; make sure.
              if (!live) stop();
              else status(true, LIVE_ACTIVE_TEXT);
            },
            (e: unknown) => status(false, errorText(e, LIVE_FAILED_TEXT)),
          );
        }
        continue;
      }

      const poll = () => {
        readGpsFix(source).then(
          (candidate) => {
            const fix = toFix(candidate);
            if (!live) return;
            if (!fix) {
              status(false, POLL_FAILED_TEXT);
              return;
            }
            save(fix);
            report(fix);
            status(true, FIX_RESTORED_TEXT);
          },
          (e: unknown) => status(false, errorText(e, POLL_FAILED_TEXT)),
        );
      };
      let every: ReturnType<typeof setInterval> | null = null;
      const first = setTimeout(() => {
        poll();
        every = setInterval(poll, intervalMs);
      }, FIRST_POLL_MS);
      stops.push(() => {
        clearTimeout(first);
        if (every !== null) clearInterval(every);
      });
    }
    return () => {
      live = false;
      for (const stop of stops) stop();
    };
  };

  const update = () => {
    const sources = runnableSources(listGpsSources(getDevices()));
    names = new Map(sources.map((s) => [s.id, s.name]));
    const next = signatureOf(sources);
    if (next === signature) return;
    signature = next;
    stopRunning();
    stopRunning = runAll(sources);
  };

  update();
  const unsubscribe = onWindowEvent('settings_updated', update);
  return () => {
    unsubscribe();
    stopRunning();
    stopRunning = () => {};
  };
}

/** The loop, for the app root: started on mount, stopped on unmount. */
export function useGpsSourceLoop(): void {
  useEffect(() => startGpsSourceLoop(), []);
}
