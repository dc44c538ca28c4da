// The watch-alarm banner above every view: the active watch alarms of the registry, each with
// its start and a button that silences it. Fixed to the top of the window; a spacer of its
// height keeps the header from sliding under it.
import { useCallback, useEffect, useRef, useState } from 'react';
import { profileStore } from '../alarms/storage';
import {
  isWatchAlarmMuted,
  listWatchAlarms,
  muteWatchAlarm,
  WATCH_ALARM_CHANGED_EVENT,
} from '../alarms/watchAlarms';
import { formatRelativeTime } from '../core/vehicleLocation';
import { onWindowEvent } from '../core/windowEvents';
import { WATCH_KIND_STYLES } from './alertStyles';
import {
  bannerRowLabel,
  silenceButtonText,
  watchBannerView,
  type BannerView,
  type SeenMuted,
} from './watchBanner';

/** The re-read that also moves the relative times on. */
export const BANNER_TICK_MS = 1_000;

interface Shown extends BannerView {
  now: number;
}

function readBanner(seenMuted: SeenMuted): Shown {
  const now = Date.now();
  const view = watchBannerView(listWatchAlarms(), now, seenMuted, (a) =>
    isWatchAlarmMuted(a.kind, now, profileStore, a.episodeId),
  );
  return { ...view, now };
}

/** A ref for an element and its height, followed while it is mounted (0 where nothing measures). */
function useHeight(): [(el: HTMLElement | null) => void, number] {
  const [height, setHeight] = useState(0);
  const observer = useRef<ResizeObserver | null>(null);
  const ref = useCallback((el: HTMLElement | null) => {
    observer.current?.disconnect();
    observer.current = null;
    if (!el) return;
    setHeight(el.offsetHeight);
    if (typeof ResizeObserver === 'undefined') return;
    const watch = new ResizeObserver(() => setHeight(el.offsetHeight));
    watch.observe(el);
    observer.current = watch;
  }, []);
  return [ref, height];
}

export function WatchAlarmBanner() {
  const [shown, setShown] = useState(() => readBanner(new Map()));
  const [measure, height] = useHeight();

  useEffect(() => {
    const reread = () => setShown((prev) => readBanner(prev.seenMuted));
    const stop = onWindowEvent(WATCH_ALARM_CHANGED_EVENT, reread);
    const timer = setInterval(reread, BANNER_TICK_MS);
    return () => {
      stop();
      clearInterval(timer);
    };
  }, []);

  if (shown.rows.length === 0) return null;
  return (
    <>
      <div
        ref={measure}
        className="fixed-top-banner watch-alarm-banner"
        role="alert"
        style={{ background: shown.background ?? undefined, color: '#fff' }}
      >
        {shown.rows.map((row) => {
          const { alarm } = row;
          const style = WATCH_KIND_STYLES[alarm.kind];
          return (
            <div
              key={alarm.kind}
              className="watch-alarm-row"
              data-kind={alarm.kind}
              style={{
                background: row.color,
                display: 'flex',
                alignItems: 'center',
                flexWrap: 'wrap',
                gap: 8,
                padding: '8px 16px',
              }}
            >
              <span aria-hidden="true">{style.icon}</span>
              <span style={{ flex: 1, minWidth: 0 }}>
                <strong>{bannerRowLabel(row)}</strong> {alarm.message}
                {` · started ${formatRelativeTime(alarm.since, shown.now)}`}
              </span>
              {!row.muted && (
                <button
                  type="button"
                  className="btn-secondary"
                  onClick={() => muteWatchAlarm(alarm.kind, Date.now())}
                >
                  {silenceButtonText(alarm)}
                </button>
              )}
            </div>
          );
        })}
      </div>
      <div className="watch-alarm-spacer" aria-hidden="true" style={{ height }} />
    </>
  );
}
