// One camera on the Cameras page: its last event with the motion badge, and its webhook URL,
// which carries the vehicle's secret and so is built and shown only on request.
import { useEffect, useRef, useState } from 'react';
import type { DeviceRecord } from '../core/VehicleManager';
import { cameraBadge } from './cameraBadge';
import { useCameraWebhookUrl } from './cameraRecord';
import { useCameraEvent } from './useCameraEvent';

/** How often the card renders again, so the badge ages without a new document. */
export const CARD_REFRESH_MS = 30_000;
const COPIED_MS = 2000;

export const CAMERA_CARD_TEXT =
  'Motion lands in Alerts as a security event. Live view & playback: open the Reolink app.';
export const SECRET_FAILED_TEXT =
  "Could not get this vehicle's webhook secret — check the connection, then show the URL again.";

const BADGE_STYLE = {
  motion: { background: 'rgba(239, 68, 68, 0.15)', color: '#dc2626' },
  event: {},
  none: { color: 'var(--text-muted)' },
} as const;

function useNow(everyMs: number): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), everyMs);
    return () => clearInterval(timer);
  }, [everyMs]);
  return now;
}

/** Puts `url` on the clipboard; says "✅ Copied" for 2 s after it landed. */
export function CopyButton({ url, label = '📋 Copy' }: { url: string; label?: string }) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(
    () => () => {
      if (timer.current !== null) clearTimeout(timer.current);
    },
    [],
  );
  const copy = () => {
    let written: Promise<void>;
    try {
      written = navigator.clipboard.writeText(url);
    } catch {
      return;
    }
    written.then(
      () => {
        if (timer.current !== null) clearTimeout(timer.current);
        setCopied(true);
        timer.current = setTimeout(() => {
          timer.current = null;
          setCopied(false);
        }, COPIED_MS);
      },
      // A refused clipboard changes nothing.
      () => undefined,
    );
  };
  return (
    <button type="button" className="btn btn-secondary" onClick={copy}>
      {copied ? '✅ Copied' : label}
    </button>
  );
}

// Mounted only while the URL is shown: each showing asks for the secret anew if it is missing.
function WebhookUrl({ vid, cameraId }: { vid: string; cameraId: string }) {
  const url = useCameraWebhookUrl(vid, cameraId);
  if (url.state === 'loading') return <p className="hint">Loading…</p>;
  if (url.state === 'failed')
    return <p className="status-line status-line-error">{SECRET_FAILED_TEXT}</p>;
  return (
    <div className="stack" style={{ gap: 8 }}>
      <code style={{ wordBreak: 'break-all', fontSize: 12 }}>{url.url}</code>
      <div className="row">
        <CopyButton url={url.url} />
      </div>
    </div>
  );
}

export function CameraCard({ camera }: { camera: DeviceRecord }) {
  const { vid, last } = useCameraEvent(camera.id);
  const now = useNow(CARD_REFRESH_MS);
  const badge = cameraBadge(last, now);
  const [shown, setShown] = useState(false);
  return (
    <div className="glass-card stack" data-testid={`camera-card-${camera.id}`}>
      <div className="row" style={{ alignItems: 'center', gap: 8 }}>
        <h3 style={{ margin: 0, flex: 1 }}>📷 {camera.name || 'Camera'}</h3>
        <span
          className="status-chip"
          data-testid="camera-badge"
          style={{ fontSize: 12, ...BADGE_STYLE[badge.kind] }}
        >
          {badge.text}
        </span>
      </div>
      <p style={{ margin: 0, fontSize: 13, color: 'var(--text-secondary)' }}>{CAMERA_CARD_TEXT}</p>
      <div className="row">
        <button type="button" className="btn btn-secondary" onClick={() => setShown((s) => !s)}>
          {shown ? 'Hide webhook URL' : 'Show webhook URL'}
        </button>
      </div>
      {shown && <WebhookUrl vid={vid} cameraId={camera.id} />}
    </div>
  );
}
