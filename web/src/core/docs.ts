// Cloud documents: reads, subscriptions and merge writes over the document store. Paths are
// given as segments, and a segment may not hold "/", so an id taken from a document or the
// profile can never name some other document.
import {
  addDoc,
  arrayRemove as sdkArrayRemove,
  arrayUnion as sdkArrayUnion,
  collection,
  deleteDoc,
  deleteField as sdkDeleteField,
  doc,
  getDoc,
  getDocs,
  onSnapshot,
  orderBy as sdkOrderBy,
  query,
  runTransaction,
  serverTimestamp as sdkServerTimestamp,
  setDoc,
  updateDoc,
  waitForPendingWrites,
  where,
  writeBatch,
  type DocumentData,
  type FieldValue,
  type Query,
} from 'firebase/firestore';
import { authClient, docStore } from './cloudClients';

export type DocData = Record<string, unknown>;

/** A document path as segments: ["vehicles", vid]; a collection path has an odd count. */
export type DocPath = readonly string[];

/** A value that the store computes when it applies the write (see the helpers below). */
export type DocFieldValue = FieldValue;

/** Where an answer of a subscription came from. */
export interface AnswerInfo {
  /** Served from this computer's cache, not (yet) confirmed by the server. */
  fromCache: boolean;
  /** Includes writes of this computer that the server has not yet confirmed. */
  hasPendingWrites: boolean;
}

export interface QueryRow {
  id: string;
  data: DocData;
}

export const NOT_SIGNED_IN = 'Must be logged in';

function checkedSegments(path: DocPath, documentPath: boolean): [string, ...string[]] {
  const ok =
    path.length > 0 &&
    path.length % 2 === (documentPath ? 0 : 1) &&
    path.every((s) => typeof s === 'string' && s !== '' && !s.includes('/'));
  if (!ok) throw new Error(`Invalid ${documentPath ? 'document' : 'collection'} path`);
  return path as [string, ...string[]];
}

function docRef(path: DocPath) {
  const [first, ...rest] = checkedSegments(path, true);
  return doc(docStore, first, ...rest);
}

function collectionRef(path: DocPath) {
  const [first, ...rest] = checkedSegments(path, false);
  return collection(docStore, first, ...rest);
}

function requireUser(): void {
  if (!authClient.currentUser) throw new Error(NOT_SIGNED_IN);
}

/** A failure of the document store, with the store's error code ("permission-denied", ...). */
export class DocError extends Error {
  constructor(
    message: string,
    readonly code: string,
  ) {
    super(message);
    this.name = 'DocError';
  }
}

// The production service words a refusal this way; the emulator adds its rule trace instead.
const PERMISSION_DENIED = 'Missing or insufficient permissions.';

function asError(e: unknown): Error {
  if (!(e instanceof Error)) return new Error(String(e));
  const code = (e as { code?: unknown }).code;
  if (e instanceof DocError || typeof code !== 'string') return e;
  return new DocError(code === 'permission-denied' ? PERMISSION_DENIED : e.message, code);
}

async function mapped<T>(op: () => Promise<T>): Promise<T> {
  try {
    return await op();
  } catch (e) {
    throw asError(e);
  }
}

function infoOf(metadata: { fromCache: boolean; hasPendingWrites: boolean }): AnswerInfo {
  return { fromCache: metadata.fromCache, hasPendingWrites: metadata.hasPendingWrites };
}

/** The data as text that does not depend on the order of map keys. */
function dataKey(value: unknown): string {
  return JSON.stringify(value, (_key, v: unknown) =>
    typeof v === 'object' && v !== null && !Array.isArray(v)
      ? Object.fromEntries(Object.entries(v).sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)))
      : v,
  );
}

/**
 * Decides which answers of a listener reach its caller: every change of the data, and the
 * server's confirmation of the first answer. The listener asks for metadata changes only for
 * that confirmation; without it, a cached first answer that the server confirms unchanged would
 * never be reported as coming from the server.
 */
function answerFilter() {
  let serverSeen = false;
  let last: string | undefined;
  return (fromCache: boolean, dataKey: () => string): boolean => {
    const firstFromServer = !fromCache && !serverSeen;
    if (!fromCache) serverSeen = true;
    const key = dataKey();
    if (!firstFromServer && key === last) return false;
    last = key;
    return true;
  };
}

/** The document's data, or null when it does not exist. */
export async function getDocument(path: DocPath): Promise<DocData | null> {
  const snap = await mapped(() => getDoc(docRef(path)));
  return snap.exists() ? (snap.data() as DocData) : null;
}

/**
 * Calls `onNext` with the document's data (null while it does not exist): what this computer
 * knows at once, then every change, and once more when the server first confirms it. A failure
 * ends the subscription with `onError`. Returns the unsubscribe function.
 */
export function subscribeDocument(
  path: DocPath,
  onNext: (data: DocData | null, info: AnswerInfo) => void,
  onError: (error: Error) => void,
): () => void {
  const passes = answerFilter();
  return onSnapshot(
    docRef(path),
    { includeMetadataChanges: true },
    (snap) => {
      const data = snap.exists() ? (snap.data() as DocData) : null;
      if (passes(snap.metadata.fromCache, () => dataKey(data))) {
        onNext(data, infoOf(snap.metadata));
      }
    },
    (e) => onError(asError(e)),
  );
}

/** Equality filters of a query: every field must equal its value. */
export type EqualityFilters = Readonly<Record<string, unknown>>;

function rowsOf(docs: readonly { id: string; data: () => DocumentData }[]): QueryRow[] {
  return docs.map((d) => ({ id: d.id, data: d.data() as DocData }));
}

function equalityQuery(collectionPath: DocPath, filters: EqualityFilters): Query {
  const fields = Object.entries(filters);
  if (fields.length === 0) throw new Error('A query needs at least one filter');
  return query(
    collectionRef(collectionPath),
    ...fields.map(([field, value]) => where(field, '==', value)),
  );
}

/** Calls `onNext` with the query's rows as they change (see `answerFilter`). */
function subscribeQuery(
  q: Query,
  onNext: (rows: QueryRow[], info: AnswerInfo) => void,
  onError: (error: Error) => void,
): () => void {
  const passes = answerFilter();
  let version = 0;
  return onSnapshot(
    q,
    { includeMetadataChanges: true },
    (snap) => {
      // docChanges() leaves metadata-only changes out; any entry is a change of the data.
      if (snap.docChanges().length > 0) version += 1;
      if (passes(snap.metadata.fromCache, () => String(version))) {
        onNext(rowsOf(snap.docs), infoOf(snap.metadata));
      }
    },
    (e) => onError(asError(e)),
  );
}

/** The documents of a collection whose array `field` contains `value`, kept current. */
export function subscribeArrayContains(
  collectionPath: DocPath,
  field: string,
  value: unknown,
  onNext: (rows: QueryRow[], info: AnswerInfo) => void,
  onError: (error: Error) => void,
): () => void {
  const q = query(collectionRef(collectionPath), where(field, 'array-contains', value));
  return subscribeQuery(q, onNext, onError);
}

/** The documents of a collection whose fields equal `filters`, kept current. */
export function subscribeWhere(
  collectionPath: DocPath,
  filters: EqualityFilters,
  onNext: (rows: QueryRow[], info: AnswerInfo) => void,
  onError: (error: Error) => void,
): () => void {
  return subscribeQuery(equalityQuery(collectionPath, filters), onNext, onError);
}

/** The documents of a collection whose fields equal `filters`, read once. */
export async function queryWhere(
  collectionPath: DocPath,
  filters: EqualityFilters,
): Promise<QueryRow[]> {
  requireUser();
  const q = equalityQuery(collectionPath, filters);
  return rowsOf((await mapped(() => getDocs(q))).docs);
}

/** The documents of a collection whose array `field` contains `value`, read once. */
export async function queryArrayContains(
  collectionPath: DocPath,
  field: string,
  value: unknown,
): Promise<QueryRow[]> {
  requireUser();
  const q = query(collectionRef(collectionPath), where(field, 'array-contains', value));
  return rowsOf((await mapped(() => getDocs(q))).docs);
}

/** Every document of a collection, read once. */
export async function listCollection(collectionPath: DocPath): Promise<QueryRow[]> {
  requireUser();
  const ref = collectionRef(collectionPath);
  return rowsOf((await mapped(() => getDocs(ref))).docs);
}

/** The order of a query's rows: one field, ascending or descending. */
export interface OrderBy {
  field: string;
  direction: 'asc' | 'desc';
}

/**
 * Every document of a collection, kept current (see `answerFilter`), in `order` when given.
 * Without a user it fails at once with "Must be logged in", through `onError`, as a refused
 * listener would.
 */
export function subscribeCollection(
  collectionPath: DocPath,
  onNext: (rows: QueryRow[], info: AnswerInfo) => void,
  onError: (error: Error) => void,
  order?: OrderBy,
): () => void {
  if (!authClient.currentUser) {
    let live = true;
    queueMicrotask(() => {
      if (live) onError(new Error(NOT_SIGNED_IN));
    });
    return () => {
      live = false;
    };
  }
  const ref = collectionRef(collectionPath);
  const q = order ? query(ref, sdkOrderBy(order.field, order.direction)) : query(ref);
  return subscribeQuery(q, onNext, onError);
}

/** Adds a document with an id the store chooses; resolves that id. */
export async function addDocument(collectionPath: DocPath, data: DocData): Promise<string> {
  requireUser();
  const ref = collectionRef(collectionPath);
  return (await mapped(() => addDoc(ref, data as DocumentData))).id;
}

/** Merges `data` into the document (creating it when missing); nested maps merge too. */
export async function mergeDocument(path: DocPath, data: DocData): Promise<void> {
  requireUser();
  await mapped(() => setDoc(docRef(path), data as DocumentData, { merge: true }));
}

/**
 * Reads the document and merges what `change` returns for it (null writes nothing), as one
 * transaction: the store runs `change` again when the document moved in between. Resolves the
 * document as it stands afterwards (so the patch holds plain values, not computed ones).
 */
export async function transactDocument(
  path: DocPath,
  change: (data: DocData | null) => DocData | null,
): Promise<DocData | null> {
  requireUser();
  const ref = docRef(path);
  return mapped(() =>
    runTransaction(docStore, async (tx) => {
      const snap = await tx.get(ref);
      const data = snap.exists() ? (snap.data() as DocData) : null;
      const patch = change(data);
      if (patch === null) return data;
      tx.set(ref, patch as DocumentData, { merge: true });
      return { ...(data ?? {}), ...patch };
    }),
  );
}

/** Writes the document whole: fields that `data` lacks are gone afterwards. */
export async function setDocument(path: DocPath, data: DocData): Promise<void> {
  requireUser();
  await mapped(() => setDoc(docRef(path), data as DocumentData));
}

/** Updates fields of an existing document (dotted paths name nested fields). */
export async function updateDocument(path: DocPath, data: DocData): Promise<void> {
  requireUser();
  await mapped(() => updateDoc(docRef(path), data as DocumentData));
}

export async function deleteDocument(path: DocPath): Promise<void> {
  requireUser();
  await mapped(() => deleteDoc(docRef(path)));
}

/** Resolves once the server has taken every write this page has made so far. */
export function waitForWrites(): Promise<void> {
  return waitForPendingWrites(docStore);
}

export function arrayUnion(...elements: unknown[]): DocFieldValue {
  return sdkArrayUnion(...elements);
}

export function arrayRemove(...elements: unknown[]): DocFieldValue {
  return sdkArrayRemove(...elements);
}

/** Removes the field in a merge or update write. */
export function deleteField(): DocFieldValue {
  return sdkDeleteField();
}

/** The server's time of the write. */
export function serverTimestamp(): DocFieldValue {
  return sdkServerTimestamp();
}

/** A new id for a document of the collection, chosen here; nothing is written. */
export function newDocumentId(collectionPath: DocPath): string {
  return doc(collectionRef(collectionPath)).id;
}

/** One write of a batch: `set` writes the document whole, `update` changes fields of it. */
export interface BatchWrite {
  kind: 'set' | 'update';
  path: DocPath;
  data: DocData;
}

/** Applies the writes together: all of them or none. */
export async function commitBatch(writes: readonly BatchWrite[]): Promise<void> {
  requireUser();
  const batch = writeBatch(docStore);
  for (const w of writes) {
    if (w.kind === 'set') batch.set(docRef(w.path), w.data as DocumentData);
    else batch.update(docRef(w.path), w.data as DocumentData);
  }
  await mapped(() => batch.commit());
}
