// Read-API tokens for integrations (`sh_api_tokens`). The list travels with the vehicle document,
// which every member reads, so a token is kept only as its SHA-256 and a short hint: the whole
// token is shown once, when it is made.
import { getItem, setItem } from '../core/profileStorage';
import { randomInt } from '../core/secureRandom';
import { dispatchSettingsUpdated } from '../core/windowEvents';

export const API_TOKENS_KEY = 'sh_api_tokens';
export const API_TOKEN_PREFIX = 'zorv_';
const TOKEN_BYTES = 24;

export interface ApiTokenRecord {
  /** SHA-256 of the whole token, 64 lower-case hex digits. */
  hash: string;
  /** `shortToken` of the token. */
  hint: string;
  label: string;
  createdAt: number;
}

const HASH = /^[0-9a-f]{64}$/;

/** "zorv_" and 24 random bytes as 48 lower-case hex digits. */
export function generateApiToken(): string {
  let hex = '';
  for (let i = 0; i < TOKEN_BYTES; i++) hex += randomInt(256).toString(16).padStart(2, '0');
  return API_TOKEN_PREFIX + hex;
}

/** The whole token when at most 9 characters, else its first 9, "…" and its last 4. */
export function shortToken(token: string): string {
  return token.length <= 9 ? token : `${token.slice(0, 9)}…${token.slice(-4)}`;
}

export async function hashApiToken(token: string): Promise<string> {
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(token));
  return [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join('');
}

function items(text: string | null | undefined): Record<string, unknown>[] {
  if (typeof text !== 'string' || text.trim() === '') return [];
  try {
    const parsed: unknown = JSON.parse(text);
    if (!Array.isArray(parsed)) return [];
    return parsed.filter(
      (x): x is Record<string, unknown> => !!x && typeof x === 'object' && !Array.isArray(x),
    );
  } catch {
    return [];
  }
}

function recordOf(item: Record<string, unknown>, hash: string, hint?: string): ApiTokenRecord {
  const createdAt = Number(item.createdAt);
  return {
    hash,
    hint: hint ?? (typeof item.hint === 'string' ? item.hint : ''),
    label: typeof item.label === 'string' ? item.label : '',
    createdAt: Number.isFinite(createdAt) ? createdAt : 0,
  };
}

/** The stored records that carry a hash; anything unreadable is an empty list. */
export function parseApiTokens(text: string | null | undefined): ApiTokenRecord[] {
  return items(text)
    .filter((i) => typeof i.hash === 'string' && HASH.test(i.hash))
    .map((i) => recordOf(i, i.hash as string));
}

/**
 * The stored list as it may be written: hashed records as they are, and an item from before
 * tokens were hashed turned into a record (its token dropped), each token once.
 */
export async function normalizeApiTokens(
  text: string | null | undefined,
): Promise<ApiTokenRecord[]> {
  const out: ApiTokenRecord[] = [];
  for (const item of items(text)) {
    let record: ApiTokenRecord | null = null;
    if (typeof item.hash === 'string' && HASH.test(item.hash)) record = recordOf(item, item.hash);
    else if (typeof item.token === 'string' && item.token !== '')
      record = recordOf(item, await hashApiToken(item.token), shortToken(item.token));
    if (record && !out.some((r) => r.hash === record.hash)) out.push(record);
  }
  return out;
}

function store(list: readonly ApiTokenRecord[]): ApiTokenRecord[] {
  setItem(
    API_TOKENS_KEY,
    JSON.stringify(
      list.map(({ hash, hint, label, createdAt }) => ({ hash, hint, label, createdAt })),
    ),
  );
  dispatchSettingsUpdated();
  return [...list];
}

/** Adds `token` under `label` ("Untitled" when blank); resolves the stored list. */
export async function addApiToken(
  token: string,
  label: string,
  now = Date.now(),
): Promise<ApiTokenRecord[]> {
  const list = await normalizeApiTokens(getItem(API_TOKENS_KEY));
  const hash = await hashApiToken(token);
  if (list.some((r) => r.hash === hash)) return store(list);
  return store([
    ...list,
    { hash, hint: shortToken(token), label: label.trim() || 'Untitled', createdAt: now },
  ]);
}

/** Removes the token with `hash`; resolves the stored list. */
export async function revokeApiToken(hash: string): Promise<ApiTokenRecord[]> {
  const list = await normalizeApiTokens(getItem(API_TOKENS_KEY));
  return store(list.filter((r) => r.hash !== hash));
}
