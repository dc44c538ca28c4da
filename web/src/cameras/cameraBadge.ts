// What a camera card's badge says about the camera's sensor-state document.
import { formatRelativeTime } from '../core/vehicleLocation';

/** How long after a motion event the card still shows "Motion". */
export const MOTION_FRESH_MS = 10 * 60_000;

export interface CameraEvent {
  event: string;
  /** Milliseconds since the epoch. */
  at: number;
}

function millisOf(v: unknown): number | null {
  if (typeof v === 'number') return Number.isFinite(v) ? v : null;
  // A document timestamp, should the cloud write one.
  if (v && typeof v === 'object' && typeof (v as { toMillis?: unknown }).toMillis === 'function') {
    const ms = (v as { toMillis: () => unknown }).toMillis();
    return typeof ms === 'number' && Number.isFinite(ms) ? ms : null;
  }
  return null;
}

/** The last event a document holds; null without a text `event` or a readable `at`. */
export function cameraEventOf(doc: Readonly<Record<string, unknown>> | null): CameraEvent | null {
  if (!doc || typeof doc.event !== 'string' || doc.event === '') return null;
  const at = millisOf(doc.at);
  return at === null ? null : { event: doc.event, at };
}

export type CameraBadge = { kind: 'motion' | 'event' | 'none'; text: string };

export function cameraBadge(last: CameraEvent | null, now: number): CameraBadge {
  if (!last) return { kind: 'none', text: 'no events yet' };
  if (/motion/i.test(last.event) && now - last.at < MOTION_FRESH_MS)
    return { kind: 'motion', text: 'Motion' };
  return { kind: 'event', text: `last event ${formatRelativeTime(last.at, now)}` };
}
