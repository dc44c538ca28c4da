// A hub's or router agent's cloud credential: the device token the cloud issues for one vehicle
// and one device id, and its revocation. The settings, the hub pages and the router console all
// reach it here. Both calls answer with a result record and never throw.
import { nativeErrorText } from '../bridge/nativeErrors';
import { cloudCall, cloudToken, recordingFetch, type FetchFn } from '../core/cloudApi';
import { getActiveVehicleId } from '../core/VehicleManager';
import { forgetHubPort } from './hubLitePort';

export const NO_VEHICLE_TEXT = 'No active vehicle.';
export const ENROL_SIGN_IN_TEXT = 'Sign in to connect this router to the cloud.';
export const UNENROL_SIGN_IN_TEXT = 'Sign in to manage this router.';
export const NO_TOKEN_TEXT = 'The server did not return a token.';
// A deployment without a cloud API base (never so in a shipped one) cannot enrol anything.
export const NO_CLOUD_TEXT = 'This build has no cloud API address.';

const ENROL_PATH = '/api/agent/enroll';

/** What both calls accept in place of their defaults, as the hub client's options. */
export interface EnrolOptions {
  /** Overrides the active vehicle. */
  vid?: string | null;
  /** Overrides the cloud API base. */
  workerBase?: string | null;
  /** Overrides the signed-in user's token source. */
  getIdToken?: () => Promise<string | null> | string | null;
  /** Overrides the web view's fetch. */
  fetchFn?: FetchFn;
}

export type EnrolResult = { ok: true; token: string } | { ok: false; error: string };
export type UnenrolResult = { ok: true } | { ok: false; error: string };

interface Answer {
  status: number;
  json: unknown;
}

function field(json: unknown, name: string): string | null {
  if (!json || typeof json !== 'object' || Array.isArray(json)) return null;
  const v = (json as Record<string, unknown>)[name];
  return typeof v === 'string' && v !== '' ? v : null;
}

function isSuccess(status: number): boolean {
  return status >= 200 && status < 300;
}

// One call with the given token; a failure of the fetch itself is its own message.
async function send(
  method: 'POST' | 'DELETE',
  path: string,
  token: string,
  body: unknown,
  options: EnrolOptions,
): Promise<Answer | { error: string }> {
  const recorder = recordingFetch(options.fetchFn);
  const result = await cloudCall({
    method,
    path,
    body,
    base: options.workerBase,
    getToken: () => token,
    fetchFn: recorder.fetchFn,
  });
  if (result === null) return { error: NO_CLOUD_TEXT };
  if (result.status === 0) {
    const failure = recorder.failure();
    return { error: failure === null ? 'HTTP 0' : nativeErrorText(failure) };
  }
  return { status: result.status, json: result.json };
}

function refusal(answer: Answer): string {
  return field(answer.json, 'error') ?? `HTTP ${answer.status}`;
}

function tokenOf(options: EnrolOptions): Promise<string | null> {
  return cloudToken(options.getIdToken ? { getToken: options.getIdToken } : {});
}

/** A new device credential for `deviceId` on the vehicle; an earlier one stops working. */
export async function enrollAgent(
  deviceId: string,
  options: EnrolOptions = {},
): Promise<EnrolResult> {
  try {
    // A router that was just enrolled may answer on another port than the one remembered.
    forgetHubPort();
    const vid = options.vid || getActiveVehicleId();
    if (!vid) return { ok: false, error: NO_VEHICLE_TEXT };
    const token = await tokenOf(options);
    if (!token) return { ok: false, error: ENROL_SIGN_IN_TEXT };
    const answer = await send('POST', ENROL_PATH, token, { vid, deviceId }, options);
    if ('error' in answer) return { ok: false, error: answer.error };
    if (!isSuccess(answer.status)) return { ok: false, error: refusal(answer) };
    const issued = field(answer.json, 'token');
    return issued === null ? { ok: false, error: NO_TOKEN_TEXT } : { ok: true, token: issued };
  } catch (e) {
    return { ok: false, error: nativeErrorText(e) };
  }
}

/** Revokes the device credential of `deviceId` on the vehicle. */
export async function unenrollAgent(
  deviceId: string,
  options: EnrolOptions = {},
): Promise<UnenrolResult> {
  try {
    const vid = options.vid || getActiveVehicleId();
    if (!vid) return { ok: false, error: NO_VEHICLE_TEXT };
    const token = await tokenOf(options);
    if (!token) return { ok: false, error: UNENROL_SIGN_IN_TEXT };
    const path = `${ENROL_PATH}?vid=${encodeURIComponent(vid)}&device=${encodeURIComponent(deviceId)}`;
    const answer = await send('DELETE', path, token, undefined, options);
    if ('error' in answer) return { ok: false, error: answer.error };
    return isSuccess(answer.status) ? { ok: true } : { ok: false, error: refusal(answer) };
  } catch (e) {
    return { ok: false, error: nativeErrorText(e) };
  }
}
