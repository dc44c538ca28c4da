// The vessel's public face as the cloud keeps it: its profile (names, home port, photo, messaging
// switches), who may find it on the shared map, its private pairing code, and the vessels listed
// around a point. None of these throws: each answers a result record or its empty value.
import {
  cloudCall,
  recordingFetch,
  type CloudCallRequest,
  type CloudOptions,
} from '../core/cloudApi';
import { resizePhoto, type PhotoCodec } from './photo';

export const DISCOVERY_RADII_MILES: readonly number[] = Object.freeze([1, 2, 5, 10, 25, 50]);

export type Visibility = 'private' | 'radius' | 'public';
export type AllowMessagesFrom = 'anyone' | 'radius' | 'friends' | 'nobody';

export const ALLOW_FROM_OPTIONS: readonly AllowMessagesFrom[] = Object.freeze([
  'anyone',
  'radius',
  'friends',
  'nobody',
]);

export interface VesselProfile {
  publicName: string;
  homePort: string;
  /** The signed-in member's own name in messages, not the vessel's. */
  messagingName: string;
  hasPhoto: boolean;
  visibility: Visibility;
  radiusMiles: number;
  allowMessagesFrom: AllowMessagesFrom;
  messagingRadiusMiles: number;
  disableExternalVessel: boolean;
  messagingCrewOnly: boolean;
  messagingAllOff: boolean;
  allowDm: boolean;
}

export const DEFAULT_VESSEL_PROFILE: Readonly<VesselProfile> = Object.freeze({
  publicName: '',
  homePort: '',
  messagingName: '',
  hasPhoto: false,
  visibility: 'private',
  radiusMiles: 1,
  allowMessagesFrom: 'friends',
  messagingRadiusMiles: 1,
  disableExternalVessel: false,
  messagingCrewOnly: false,
  messagingAllOff: false,
  allowDm: false,
});

/** A vessel of the nearby listing. */
export interface ListedVessel {
  id: string;
  name: string;
  lat: number;
  lon: number;
  visibility: string;
}

export interface ProfileResult {
  ok: boolean;
  error?: string;
}

export interface PairingCodeResult extends ProfileResult {
  code?: string;
  expiresAt?: number;
}

export interface ProfileFields {
  publicName?: string;
  homePort?: string;
  messagingName?: string;
  allowMessagesFrom?: AllowMessagesFrom;
  messagingRadiusMiles?: number;
  disableExternalVessel?: boolean;
  messagingCrewOnly?: boolean;
  messagingAllOff?: boolean;
}

type Reply = Record<string, unknown>;

const text = (v: unknown): string => (typeof v === 'string' ? v : '');
const radius = (v: unknown): number =>
  typeof v === 'number' && DISCOVERY_RADII_MILES.includes(v) ? v : 1;
const isTrue = (v: unknown): boolean => v === true;

/** Reads a profile reply field by field; anything unreadable is its default. */
export function vesselProfileFrom(raw: unknown): VesselProfile {
  if (typeof raw !== 'object' || raw === null || Array.isArray(raw))
    return { ...DEFAULT_VESSEL_PROFILE };
  const r = raw as Reply;
  return {
    publicName: text(r.publicName),
    homePort: text(r.homePort),
    messagingName: text(r.messagingName),
    hasPhoto: isTrue(r.hasPhoto),
    visibility: r.visibility === 'public' || r.visibility === 'radius' ? r.visibility : 'private',
    radiusMiles: radius(r.radiusMiles),
    allowMessagesFrom: ALLOW_FROM_OPTIONS.includes(r.allowMessagesFrom as AllowMessagesFrom)
      ? (r.allowMessagesFrom as AllowMessagesFrom)
      : 'friends',
    messagingRadiusMiles: radius(r.messagingRadiusMiles),
    disableExternalVessel: isTrue(r.disableExternalVessel),
    messagingCrewOnly: isTrue(r.messagingCrewOnly),
    messagingAllOff: isTrue(r.messagingAllOff),
    allowDm: isTrue(r.allowDm),
  };
}

/**
 * One call whose refusal is worded by the reply's `error`, else `fallback` with the status; a
 * call that got no answer says why, else "Network error".
 */
async function profileCall(
  request: CloudCallRequest,
  fallback: string,
): Promise<{ ok: true; reply: Reply } | { ok: false; error: string }> {
  const recorder = recordingFetch(request.fetchFn);
  const result = await cloudCall<Reply>({ ...request, fetchFn: recorder.fetchFn });
  if (result === null) return { ok: false, error: 'Sign in first.' };
  if (result.status === 0) {
    const failure = recorder.failure();
    return {
      ok: false,
      error: (failure instanceof Error && failure.message) || 'Network error',
    };
  }
  const json = result.json;
  const reply = json !== null && typeof json === 'object' && !Array.isArray(json) ? json : {};
  if (result.status >= 200 && result.status < 300) return { ok: true, reply };
  const error = typeof reply.error === 'string' && reply.error ? reply.error : '';
  return { ok: false, error: error || `${fallback} (${result.status})` };
}

const outcome = (r: { ok: boolean; error?: string }): ProfileResult =>
  r.ok ? { ok: true } : { ok: false, error: r.error };

export async function loadVesselProfile(
  vid: string | null | undefined,
  options: CloudOptions = {},
): Promise<VesselProfile> {
  if (!vid) return { ...DEFAULT_VESSEL_PROFILE };
  const result = await cloudCall<Reply>({
    ...options,
    path: '/api/vessel/profile',
    query: { vid },
  });
  return result?.ok ? vesselProfileFrom(result.json) : { ...DEFAULT_VESSEL_PROFILE };
}

export async function saveVesselProfile(
  vid: string,
  fields: ProfileFields,
  options: CloudOptions = {},
): Promise<ProfileResult> {
  return outcome(
    await profileCall(
      { ...options, method: 'POST', path: '/api/vessel/profile', body: { vid, ...fields } },
      'Save failed',
    ),
  );
}

export async function setDiscovery(
  vid: string,
  discoverable: boolean,
  choice: { visibility?: Visibility; radiusMiles?: number } = {},
  options: CloudOptions = {},
): Promise<ProfileResult> {
  return outcome(
    await profileCall(
      {
        ...options,
        method: 'POST',
        path: '/api/location/discovery/opt-in',
        body: {
          vid,
          discoverable,
          visibility: choice.visibility,
          radiusMiles: choice.radiusMiles,
        },
      },
      'Request failed',
    ),
  );
}

/** Resizes the chosen picture on this device, then sends it; nothing is sent if that fails. */
export async function uploadVesselPhoto(
  vid: string,
  file: Blob,
  options: CloudOptions & { codec?: PhotoCodec } = {},
): Promise<ProfileResult> {
  const { codec, ...cloud } = options;
  try {
    const resized = await resizePhoto(file, codec);
    return outcome(
      await profileCall(
        {
          ...cloud,
          method: 'POST',
          path: '/api/vessel/photo',
          query: { vid },
          bytes: resized.blob,
          contentType: 'image/jpeg',
        },
        'Upload failed',
      ),
    );
  } catch (e) {
    return {
      ok: false,
      error: (e instanceof Error && e.message) || 'Could not upload that image.',
    };
  }
}

export async function fetchPairingCode(
  vid: string,
  rotate: boolean,
  options: CloudOptions = {},
): Promise<PairingCodeResult> {
  const r = await profileCall(
    { ...options, method: 'POST', path: '/api/friends/pairing-code', body: { vid, rotate } },
    'Request failed',
  );
  if (!r.ok) return { ok: false, error: r.error };
  const expiresAt = r.reply.expiresAt;
  return {
    ok: true,
    code: text(r.reply.code),
    expiresAt: typeof expiresAt === 'number' && Number.isFinite(expiresAt) ? expiresAt : 0,
  };
}

const coordinate = (v: unknown, limit: number): v is number =>
  typeof v === 'number' && Number.isFinite(v) && Math.abs(v) <= limit;

export async function fetchNearbyVessels(
  lat: number,
  lon: number,
  miles: number,
  options: CloudOptions = {},
): Promise<ListedVessel[]> {
  const result = await cloudCall<{ boats?: unknown }>({
    ...options,
    path: '/api/location/discovery/nearby',
    query: { lat, lon, miles },
  });
  if (!result?.ok || !Array.isArray(result.json?.boats)) return [];
  return result.json.boats.flatMap((b: unknown): ListedVessel[] => {
    if (typeof b !== 'object' || b === null) return [];
    const r = b as Reply;
    if (
      typeof r.id !== 'string' ||
      r.id === '' ||
      !coordinate(r.lat, 90) ||
      !coordinate(r.lon, 180)
    )
      return [];
    return [
      { id: r.id, name: text(r.name), lat: r.lat, lon: r.lon, visibility: text(r.visibility) },
    ];
  });
}
