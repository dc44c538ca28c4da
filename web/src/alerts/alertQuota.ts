// The vehicle's alert allowance for remote alerts, as the cloud counts it.
import { cloudCall, type CloudOptions } from '../core/cloudApi';

export interface AlertQuota {
  enabled: boolean;
  monthUsed: number;
  monthCap: number;
  dayUsed: number;
  dayCap: number;
  /** When the month's count starts again, in ms; 0 when unknown. */
  resetsAt: number;
}

const NUMBERS = ['monthUsed', 'monthCap', 'dayUsed', 'dayCap', 'resetsAt'] as const;

const num = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

/** The allowance of vehicle `vid`; null without a vehicle or a signed-in user, or on any failure. */
export async function fetchAlertQuota(
  vid: string | null | undefined,
  options: CloudOptions = {},
): Promise<AlertQuota | null> {
  if (typeof vid !== 'string' || vid === '') return null;
  const result = await cloudCall<Record<string, unknown>>({
    ...options,
    path: '/api/vehicle/quota',
    query: { vid },
  });
  const body = result?.json;
  if (!result?.ok || !body || typeof body !== 'object' || body.ok !== true) return null;
  const enabled = body.enabled === true;
  const quota: AlertQuota = {
    enabled,
    monthUsed: 0,
    monthCap: 0,
    dayUsed: 0,
    dayCap: 0,
    resetsAt: 0,
  };
  if (enabled) for (const k of NUMBERS) quota[k] = num(body[k]);
  return quota;
}
