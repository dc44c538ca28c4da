// A small Cloud Firestore REST client for the stand-ins and the suites. Text stays `stringValue`
// (profile values are strings and rules compare them as strings); whole numbers become
// `integerValue`, other numbers `doubleValue`.
//
// `auth` is a user's ID token, "owner" (the emulator's rule bypass, for seeding and for the cloud
// stand-in's own reads) or undefined (no Authorization header).
import { FIRESTORE_URL, PROJECT_ID } from './endpoints.js';

export type Auth = string | undefined;
export type Fields = Record<string, unknown>;

type Value =
  | { nullValue: null }
  | { booleanValue: boolean }
  | { integerValue: string }
  | { doubleValue: number }
  | { stringValue: string }
  | { timestampValue: string }
  | { arrayValue: { values?: Value[] } }
  | { mapValue: { fields?: Record<string, Value> } };

export interface DocResult {
  status: number;
  exists: boolean;
  data: Fields | null;
  // The version read or written, for a later write's `updateTime` precondition.
  updateTime?: string;
  error?: string;
}

export interface QueryResult {
  status: number;
  docs: { id: string; path: string; data: Fields }[];
  error?: string;
}

const DOCS = `/v1/projects/${PROJECT_ID}/databases/(default)/documents`;

export function encodeValue(v: unknown): Value {
  if (v === null || v === undefined) return { nullValue: null };
  if (typeof v === 'boolean') return { booleanValue: v };
  if (typeof v === 'number')
    return Number.isInteger(v) ? { integerValue: String(v) } : { doubleValue: v };
  if (typeof v === 'string') return { stringValue: v };
  if (v instanceof Date) return { timestampValue: v.toISOString() };
  if (Array.isArray(v)) return { arrayValue: { values: v.map(encodeValue) } };
  if (typeof v === 'object') return { mapValue: { fields: encodeFields(v as Fields) } };
  throw new Error(`cannot store a ${typeof v} in a document`);
}

export function encodeFields(data: Fields): Record<string, Value> {
  const out: Record<string, Value> = {};
  for (const [k, v] of Object.entries(data)) if (v !== undefined) out[k] = encodeValue(v);
  return out;
}

export function decodeValue(v: Record<string, unknown>): unknown {
  if ('nullValue' in v) return null;
  if ('booleanValue' in v) return v.booleanValue;
  if ('integerValue' in v) return Number(v.integerValue);
  if ('doubleValue' in v) return Number(v.doubleValue);
  if ('stringValue' in v) return v.stringValue;
  if ('timestampValue' in v) return v.timestampValue;
  if ('referenceValue' in v) return v.referenceValue;
  if ('arrayValue' in v) {
    const values = (v.arrayValue as { values?: Record<string, unknown>[] }).values ?? [];
    return values.map(decodeValue);
  }
  if ('mapValue' in v)
    return decodeFields(
      (v.mapValue as { fields?: Record<string, Record<string, unknown>> }).fields,
    );
  return undefined;
}

export function decodeFields(fields: Record<string, Record<string, unknown>> | undefined): Fields {
  const out: Fields = {};
  for (const [k, v] of Object.entries(fields ?? {})) out[k] = decodeValue(v);
  return out;
}

// A field path segment that is not a plain identifier (user ids hold "-") must be back-quoted.
function quoteSegment(s: string): string {
  return /^[A-Za-z_][A-Za-z_0-9]*$/.test(s)
    ? s
    : '`' + s.replace(/\\/g, '\\\\').replace(/`/g, '\\`') + '`';
}

// The field paths a merge write touches: every leaf, descending into maps (as the SDK's merge
// does), so a merged `members` entry leaves the other entries in place.
export function mergeMask(data: Fields, prefix: string[] = []): string[] {
  const paths: string[] = [];
  for (const [k, v] of Object.entries(data)) {
    if (v === undefined) continue;
    const path = [...prefix, k];
    if (
      v &&
      typeof v === 'object' &&
      !Array.isArray(v) &&
      !(v instanceof Date) &&
      Object.keys(v).length > 0
    ) {
      paths.push(...mergeMask(v as Fields, path));
    } else {
      paths.push(path.map(quoteSegment).join('.'));
    }
  }
  return paths;
}

function docUrl(path: string): string {
  const clean = path.replace(/^\/+|\/+$/g, '');
  if (clean === '' || clean.split('/').length % 2 !== 0)
    throw new Error(`not a document path: ${path}`);
  return `${FIRESTORE_URL}${DOCS}/${clean.split('/').map(encodeURIComponent).join('/')}`;
}

function headers(auth: Auth): Record<string, string> {
  const h: Record<string, string> = { 'Content-Type': 'application/json' };
  if (auth) h.Authorization = `Bearer ${auth}`;
  return h;
}

async function errorText(res: Response): Promise<string> {
  try {
    const body = (await res.json()) as { error?: { status?: string; message?: string } };
    return body.error?.status ?? body.error?.message ?? `HTTP ${res.status}`;
  } catch {
    return `HTTP ${res.status}`;
  }
}

interface DocBody {
  fields?: Record<string, Record<string, unknown>>;
  updateTime?: string;
}

function docResult(body: DocBody): DocResult {
  return {
    status: 200,
    exists: true,
    data: decodeFields(body.fields),
    ...(body.updateTime ? { updateTime: body.updateTime } : {}),
  };
}

export async function getDoc(path: string, auth: Auth): Promise<DocResult> {
  const res = await fetch(docUrl(path), { headers: headers(auth) });
  if (res.status === 200) return docResult((await res.json()) as DocBody);
  return { status: res.status, exists: false, data: null, error: await errorText(res) };
}

export interface PatchOptions {
  // Replace the whole document instead of merging.
  replace?: boolean;
  // Top-level or dotted field paths to remove in the same write.
  deleteFields?: string[];
  // Precondition: true = must exist, false = must not exist.
  exists?: boolean;
  // Precondition: the document is still the version of this `updateTime` (a read-change-write
  // that another writer overtook fails instead of undoing their change).
  updateTime?: string;
}

/** One write of a commit: a merge of `data` (as patchDoc), a replacement, or a delete. */
export interface BatchWrite extends PatchOptions {
  path: string;
  data?: Fields;
  delete?: boolean;
}

function docName(path: string): string {
  docUrl(path); // the same check of the path
  return `${DOCS.replace(/^\/v1\//, '')}/${path.replace(/^\/+|\/+$/g, '')}`;
}

function commitWrite(w: BatchWrite): Record<string, unknown> {
  if (w.exists !== undefined && w.updateTime !== undefined)
    throw new Error('one precondition: exists or updateTime');
  const write: Record<string, unknown> = w.delete
    ? { delete: docName(w.path) }
    : { update: { name: docName(w.path), fields: encodeFields(w.data ?? {}) } };
  if (!w.delete && !w.replace)
    write.updateMask = { fieldPaths: [...mergeMask(w.data ?? {}), ...(w.deleteFields ?? [])] };
  if (w.updateTime !== undefined) write.currentDocument = { updateTime: w.updateTime };
  else if (w.exists !== undefined) write.currentDocument = { exists: w.exists };
  return write;
}

/**
 * The writes as one commit (a batch: all of them or none), judged by the rules together. The
 * answer carries the versions written, not the documents.
 */
export async function commitDocs(
  writes: BatchWrite[],
  auth: Auth,
): Promise<{ status: number; updateTimes: string[]; error?: string }> {
  const res = await fetch(`${FIRESTORE_URL}${DOCS}:commit`, {
    method: 'POST',
    headers: headers(auth),
    body: JSON.stringify({ writes: writes.map(commitWrite) }),
  });
  if (res.status !== 200)
    return { status: res.status, updateTimes: [], error: await errorText(res) };
  const body = (await res.json()) as { writeResults?: { updateTime?: string }[] };
  return { status: 200, updateTimes: (body.writeResults ?? []).map((r) => r.updateTime ?? '') };
}

// The emulator ignores `currentDocument.updateTime` as a query parameter of a PATCH, so a write
// with that precondition goes through a commit of one write. Its answer carries the new
// version only, not the document (`data` is null).
async function commitAtVersion(
  path: string,
  data: Fields,
  auth: Auth,
  opts: PatchOptions,
  updateTime: string,
): Promise<DocResult> {
  if (opts.exists !== undefined) throw new Error('one precondition: exists or updateTime');
  const r = await commitDocs([{ ...opts, path, data, updateTime }], auth);
  if (r.status !== 200) return { status: r.status, exists: false, data: null, error: r.error };
  const version = r.updateTimes[0];
  return { status: 200, exists: true, data: null, ...(version ? { updateTime: version } : {}) };
}

// A merge write (the SDK's set with merge), or a full replacement with `replace`.
export async function patchDoc(
  path: string,
  data: Fields,
  auth: Auth,
  opts: PatchOptions = {},
): Promise<DocResult> {
  const url = new URL(docUrl(path));
  if (!opts.replace) {
    for (const p of [...mergeMask(data), ...(opts.deleteFields ?? [])])
      url.searchParams.append('updateMask.fieldPaths', p);
  }
  if (opts.updateTime !== undefined)
    return commitAtVersion(path, data, auth, opts, opts.updateTime);
  if (opts.exists !== undefined)
    url.searchParams.set('currentDocument.exists', String(opts.exists));
  const res = await fetch(url, {
    method: 'PATCH',
    headers: headers(auth),
    body: JSON.stringify({ fields: encodeFields(data) }),
  });
  if (res.status === 200) return docResult((await res.json()) as DocBody);
  return { status: res.status, exists: false, data: null, error: await errorText(res) };
}

export async function deleteDoc(
  path: string,
  auth: Auth,
): Promise<{ status: number; error?: string }> {
  const res = await fetch(docUrl(path), { method: 'DELETE', headers: headers(auth) });
  if (res.status === 200) {
    await res.body?.cancel();
    return { status: 200 };
  }
  return { status: res.status, error: await errorText(res) };
}

export interface Filter {
  field: string;
  op: 'EQUAL' | 'ARRAY_CONTAINS' | 'IN' | 'ARRAY_CONTAINS_ANY' | 'LESS_THAN' | 'GREATER_THAN';
  value: unknown;
}

export interface QueryOptions {
  limit?: number;
  // Every collection of that name, at any depth (below the parent the path names, if any).
  collectionGroup?: boolean;
}

// A query over one collection (`collection` may be nested: "vehicles/v1/sensorState"). A number
// in place of the options is the limit.
export async function runQuery(
  collection: string,
  filters: Filter[],
  auth: Auth,
  options: number | QueryOptions = {},
): Promise<QueryResult> {
  const { limit, collectionGroup = false } =
    typeof options === 'number' ? { limit: options } : options;
  const parts = collection.replace(/^\/+|\/+$/g, '').split('/');
  const collectionId = parts.pop() ?? '';
  const parent = parts.length ? `/${parts.map(encodeURIComponent).join('/')}` : '';
  const structuredQuery: Record<string, unknown> = {
    from: [{ collectionId, ...(collectionGroup ? { allDescendants: true } : {}) }],
  };
  const encoded = filters.map((f) => ({
    fieldFilter: { field: { fieldPath: f.field }, op: f.op, value: encodeValue(f.value) },
  }));
  if (encoded.length === 1) structuredQuery.where = encoded[0];
  else if (encoded.length > 1)
    structuredQuery.where = { compositeFilter: { op: 'AND', filters: encoded } };
  if (limit !== undefined) structuredQuery.limit = limit;
  const res = await fetch(`${FIRESTORE_URL}${DOCS}${parent}:runQuery`, {
    method: 'POST',
    headers: headers(auth),
    body: JSON.stringify({ structuredQuery }),
  });
  if (res.status !== 200) return { status: res.status, docs: [], error: await errorText(res) };
  const rows = (await res.json()) as {
    document?: { name: string; fields?: Record<string, Record<string, unknown>> };
  }[];
  const docs = rows.flatMap(({ document }) => {
    if (!document) return [];
    const path = document.name.slice(document.name.indexOf('/documents/') + '/documents/'.length);
    return [{ id: path.split('/').pop() ?? '', path, data: decodeFields(document.fields) }];
  });
  return { status: 200, docs };
}

// The names of the collections directly below a document.
export async function listCollectionIds(
  path: string,
  auth: Auth,
): Promise<{ status: number; ids: string[]; error?: string }> {
  const ids: string[] = [];
  let pageToken: string | undefined;
  do {
    const res = await fetch(`${docUrl(path)}:listCollectionIds`, {
      method: 'POST',
      headers: headers(auth),
      body: JSON.stringify({ pageSize: 300, ...(pageToken ? { pageToken } : {}) }),
    });
    if (res.status !== 200) return { status: res.status, ids, error: await errorText(res) };
    const body = (await res.json()) as { collectionIds?: string[]; nextPageToken?: string };
    ids.push(...(body.collectionIds ?? []));
    pageToken = body.nextPageToken || undefined;
  } while (pageToken);
  return { status: 200, ids };
}

// The paths of a collection's documents, those without fields that only hold sub-collections
// included (a query leaves them out).
async function listDocPaths(
  collection: string,
  auth: Auth,
): Promise<{ status: number; paths: string[]; error?: string }> {
  const clean = collection.replace(/^\/+|\/+$/g, '');
  const base = `${FIRESTORE_URL}${DOCS}/${clean.split('/').map(encodeURIComponent).join('/')}`;
  const paths: string[] = [];
  let pageToken: string | undefined;
  do {
    const url = new URL(base);
    url.searchParams.set('pageSize', '300');
    url.searchParams.set('showMissing', 'true');
    url.searchParams.set('mask.fieldPaths', '__name__');
    if (pageToken) url.searchParams.set('pageToken', pageToken);
    const res = await fetch(url, { headers: headers(auth) });
    if (res.status !== 200) return { status: res.status, paths, error: await errorText(res) };
    const body = (await res.json()) as { documents?: { name: string }[]; nextPageToken?: string };
    for (const d of body.documents ?? [])
      paths.push(d.name.slice(d.name.indexOf('/documents/') + '/documents/'.length));
    pageToken = body.nextPageToken || undefined;
  } while (pageToken);
  return { status: 200, paths };
}

// Deletes the document and every document below it, whatever its sub-collections are called.
// The first failing answer stops it and is returned.
export async function deleteTree(
  path: string,
  auth: Auth,
): Promise<{ status: number; error?: string }> {
  const below = await deleteBelow(path, auth);
  if (below.status !== 200) return below;
  const r = await deleteDoc(path, auth);
  return r.status === 404 ? { status: 200 } : r;
}

// Deletes every document below the document, leaving the document itself.
export async function deleteBelow(
  path: string,
  auth: Auth,
): Promise<{ status: number; error?: string }> {
  const collections = await listCollectionIds(path, auth);
  if (collections.status !== 200) return collections;
  for (const id of collections.ids) {
    const docs = await listDocPaths(`${path}/${id}`, auth);
    if (docs.status !== 200) return docs;
    for (const child of docs.paths) {
      const r = await deleteTree(child, auth);
      if (r.status !== 200) return r;
    }
  }
  return { status: 200 };
}

// Emulator controls.
export async function clearFirestore(): Promise<void> {
  // A busy emulator may cancel the clear (499) while listens close: it is tried again.
  for (let attempt = 1; ; attempt++) {
    const res = await fetch(
      `${FIRESTORE_URL}/emulator/v1/projects/${PROJECT_ID}/databases/(default)/documents`,
      { method: 'DELETE' },
    );
    await res.body?.cancel();
    if (res.ok) return;
    if (attempt >= 3 || (res.status !== 499 && res.status < 500))
      throw new Error(`clearing Firestore failed: HTTP ${res.status}`);
    await new Promise((r) => setTimeout(r, 500 * attempt));
  }
}

export async function loadRules(content: string): Promise<void> {
  const res = await fetch(`${FIRESTORE_URL}/emulator/v1/projects/${PROJECT_ID}:securityRules`, {
    method: 'PUT',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ rules: { files: [{ name: 'firestore.rules', content }] } }),
  });
  if (!res.ok) throw new Error(`loading rules failed: HTTP ${res.status}: ${await res.text()}`);
  await res.body?.cancel();
}
