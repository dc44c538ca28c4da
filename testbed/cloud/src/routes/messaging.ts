// The cloud's messaging operations. It alone writes threads and messages: `resolve` opens a
// vessel thread, `send` checks the text and who may reach whom on every call (a client may skip
// `resolve`), `group` opens a titled thread of friend vessels, `block`/`unblock` keep a vehicle's
// blocks. A thread's `participants` are the members of its vehicles (a direct message: its two
// users), recomputed on every send and on `sync-crew`, so a removed member stops reading at the
// next crew sync. `friend-accepted` lifts blocks between two vessels that became friends again.
import { randomBytes, randomInt } from 'node:crypto';
import { ownerLookup } from '../../../lib/authEmulator.js';
import {
  deleteDoc,
  deleteTree,
  getDoc,
  patchDoc,
  runQuery,
  type Fields,
  type Filter,
} from '../../../lib/firestoreRest.js';
import { requireVid, vehicleAccess } from '../access.js';
import { HttpError, objectBody } from '../http.js';
import {
  areFriendVessels,
  BLOCKED,
  blockedBetween,
  checkVesselReach,
  NOT_TAKING,
  OWN_SWITCHES,
  policyOf,
  refusal,
  Refused,
  usersOf,
  vehicleDoc,
  vehiclesOfUser,
} from '../messagingPolicy.js';
import { parseList, type Destination } from '../notifyList.js';
import type { CloudApi, UserContext } from '../server.js';
import { messagingNameOf, vessel } from '../vessels.js';
import { LIST_KEY as NOTIFY_LIST_KEY, updateList } from './notify.js';

export const MESSAGE_MAX_CHARS = 2000;
const GROUP_TITLE_MAX = 60;
const REASON_MAX = 500;
const REPORT_WINDOW_MS = 24 * 3_600_000;
const ID_ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789';

type Kind = 'crew' | 'vessel' | 'group' | 'dm';

function storeOk(r: { status: number }): void {
  if (r.status !== 200) throw new HttpError(503, 'document store unavailable');
}

async function requireMember(vid: string, uid: string): Promise<void> {
  const access = await vehicleAccess(vid, uid);
  if (!access.exists) throw new HttpError(404, 'unknown vehicle');
  if (!access.member) throw new HttpError(403, 'forbidden');
}

async function requireVehicle(vid: string): Promise<Fields> {
  const doc = await vehicleDoc(vid);
  if (!doc) throw new HttpError(404, 'unknown vehicle');
  return doc;
}

/** The vessel's public name, else its own name in the program, else its id. */
function nameOf(vid: string, doc: Fields | null): string {
  const listed = vessel(vid)?.publicName.trim() ?? '';
  const own = typeof doc?.lt_vessel_name === 'string' ? doc.lt_vessel_name.trim() : '';
  return listed || own || vid;
}

async function namesOf(vids: readonly string[]): Promise<Record<string, string>> {
  const docs = await Promise.all(vids.map(vehicleDoc));
  return Object.fromEntries(vids.map((v, i) => [v, nameOf(v, docs[i] ?? null)]));
}

/** The caller's name in messages, else their account's display name, else "". */
async function userNameOf(uid: string): Promise<string> {
  const own = messagingNameOf(uid);
  if (own) return own;
  try {
    return (await ownerLookup(uid))?.displayName?.trim() ?? '';
  } catch {
    return '';
  }
}

const sorted = (a: string, b: string) => (a < b ? [a, b] : [b, a]);
const vesselThreadId = (a: string, b: string) => `vessel_${sorted(a, b).join('_')}`;
const dmThreadId = (a: string, b: string) => `dm_${sorted(a, b).join('_')}`;

function groupThreadId(): string {
  let id = 'grp_';
  for (let i = 0; i < 20; i++) id += ID_ALPHABET[randomInt(ID_ALPHABET.length)];
  return id;
}

async function readThread(id: string): Promise<Fields | null> {
  const r = await getDoc(`messageThreads/${id}`, 'owner');
  if (r.status !== 200 && r.status !== 404) storeOk(r);
  return r.exists ? r.data : null;
}

const listOf = (v: unknown): string[] =>
  Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : [];

/** Everyone aboard the vehicles, once each. */
async function crewOf(vids: readonly string[]): Promise<string[]> {
  const docs = await Promise.all(vids.map(vehicleDoc));
  return [...new Set(docs.flatMap(usersOf))];
}

async function participantsOf(thread: Fields): Promise<string[]> {
  return thread.kind === 'dm' ? listOf(thread.userIds) : crewOf(listOf(thread.vehicleIds));
}

/** Writes (merges) the thread with its participants as its vehicles stand now. */
async function writeThread(id: string, fields: Fields): Promise<void> {
  const participants = await participantsOf(fields);
  storeOk(await patchDoc(`messageThreads/${id}`, { ...fields, participants }, 'owner'));
}

async function messagesOf(threadId: string): Promise<Fields[]> {
  const r = await runQuery(`messageThreads/${threadId}/messages`, [], 'owner');
  storeOk(r);
  return r.docs.map((d) => d.data);
}

/** The users of `targetVid` open to a direct message from the caller on `vid`. */
async function dmTargets(
  uid: string,
  vid: string,
  targetVid: string,
): Promise<{ uid: string; name: string }[]> {
  if (!policyOf(targetVid).dm) return [];
  const messages = await messagesOf(vesselThreadId(vid, targetVid));
  const mine = messages.filter((m) => m.authorUid === uid).map((m) => Number(m.sentAt) || 0);
  if (mine.length === 0) return [];
  const first = Math.min(...mine);
  const users = usersOf(await requireVehicle(targetVid)).filter((u) => u !== uid);
  const out: { uid: string; name: string }[] = [];
  for (const u of users) {
    const replied = messages.some(
      (m) => m.authorUid === u && m.authorVehicleId === targetVid && Number(m.sentAt) > first,
    );
    if (!replied) continue;
    const prefs = await getDoc(`vehicles/${targetVid}/messagingPrefs/${u}`, 'owner');
    if (prefs.data?.allowDm !== true) continue;
    out.push({ uid: u, name: await userNameOf(u) });
  }
  return out;
}

function checkedText(v: unknown): string {
  if (typeof v !== 'string' || v.trim() === '') throw new HttpError(400, 'Type a message first.');
  if (v.trim().length > MESSAGE_MAX_CHARS)
    throw new HttpError(400, `Messages are limited to ${MESSAGE_MAX_CHARS} characters.`);
  return v;
}

function checkedUid(v: unknown): string {
  if (typeof v !== 'string' || !/^[A-Za-z0-9_-]{1,128}$/.test(v))
    throw new HttpError(400, 'invalid targetUid');
  return v;
}

/** Where a send goes and the thread's fields, after every check for its kind. */
async function sendTarget(
  ctx: UserContext,
  vid: string,
  body: Record<string, unknown>,
): Promise<{ id: string; fields: Fields }> {
  const kind = body.kind as Kind;
  const own = policyOf(vid);
  switch (kind) {
    case 'crew':
      if (!own.crew) throw new Refused(OWN_SWITCHES);
      return {
        id: `crew_${vid}`,
        fields: { kind, vehicleIds: [vid], names: await namesOf([vid]) },
      };
    case 'vessel': {
      const target = requireVid(body.targetVehicleId);
      if (target === vid) throw new HttpError(400, 'targetVehicleId is this vehicle');
      await requireVehicle(target);
      await checkVesselReach(vid, await vehiclesOfUser(ctx.uid), target, ctx.now());
      const vehicleIds = sorted(vid, target);
      return {
        id: vesselThreadId(vid, target),
        fields: { kind, vehicleIds, names: await namesOf(vehicleIds) },
      };
    }
    case 'group': {
      const id = typeof body.threadId === 'string' ? body.threadId : '';
      if (!/^grp_[A-Za-z0-9]{20}$/.test(id)) throw new HttpError(400, 'invalid threadId');
      const thread = await readThread(id);
      if (!thread || thread.kind !== 'group') throw new HttpError(404, 'unknown thread');
      const vehicleIds = listOf(thread.vehicleIds);
      if (!vehicleIds.includes(vid)) throw new HttpError(403, 'forbidden');
      if (!own.groups) throw new Refused(OWN_SWITCHES);
      if (await blockedBetween(vehicleIds, vehicleIds)) throw new Refused(BLOCKED);
      return { id, fields: { kind, vehicleIds } };
    }
    case 'dm': {
      const targetUid = checkedUid(body.targetUid);
      if (targetUid === ctx.uid) throw new HttpError(400, 'targetUid is the caller');
      const targetVid = requireVid(body.targetVehicleId);
      if (!usersOf(await requireVehicle(targetVid)).includes(targetUid))
        throw new HttpError(404, 'unknown user');
      const [mine, theirs] = await Promise.all([
        vehiclesOfUser(ctx.uid),
        vehiclesOfUser(targetUid),
      ]);
      if (await blockedBetween([vid, ...mine], [targetVid, ...theirs])) throw new Refused(BLOCKED);
      if (!own.dm) throw new Refused(OWN_SWITCHES);
      if (!policyOf(targetVid).dm) throw new Refused(NOT_TAKING);
      const id = dmThreadId(ctx.uid, targetUid);
      const existing = await readThread(id);
      const open =
        (existing && listOf(existing.userIds).includes(ctx.uid)) ||
        (targetVid !== vid &&
          (await dmTargets(ctx.uid, vid, targetVid)).some((t) => t.uid === targetUid));
      if (!open) throw new Refused(NOT_TAKING);
      const vehicleIds = [...new Set([vid, targetVid])];
      return {
        id,
        fields: {
          kind,
          vehicleIds: existing ? listOf(existing.vehicleIds) : vehicleIds,
          userIds: sorted(ctx.uid, targetUid),
        },
      };
    }
    default:
      throw new HttpError(400, 'kind must be crew, vessel, group or dm');
  }
}

/** Runs `op`, answering a refusal of the reach rules as its 403. */
async function refusable(op: () => Promise<unknown>): Promise<unknown> {
  try {
    return await op();
  } catch (e) {
    if (e instanceof Refused) return refusal(e.text);
    throw e;
  }
}

export default function register(api: CloudApi): void {
  api.route('GET', '/api/messaging/resolve', { auth: 'user' }, (ctx) =>
    refusable(async () => {
      const vid = requireVid(ctx.query.get('vid'));
      const target = requireVid(ctx.query.get('target'));
      await requireMember(vid, ctx.uid);
      if (target === vid) throw new HttpError(400, 'target is this vehicle');
      await requireVehicle(target);
      await checkVesselReach(vid, await vehiclesOfUser(ctx.uid), target, ctx.now());
      const vehicleIds = sorted(vid, target);
      const names = await namesOf(vehicleIds);
      const threadId = vesselThreadId(vid, target);
      await writeThread(threadId, { kind: 'vessel', vehicleIds, userIds: [], title: '', names });
      return { threadId, name: names[target] };
    }),
  );

  api.route('GET', '/api/messaging/dm-targets', { auth: 'user' }, (ctx) =>
    refusable(async () => {
      const vid = requireVid(ctx.query.get('vid'));
      const targetVid = requireVid(ctx.query.get('targetVid'));
      await requireMember(vid, ctx.uid);
      await requireVehicle(targetVid);
      if (await blockedBetween([vid, ...(await vehiclesOfUser(ctx.uid))], [targetVid]))
        throw new Refused(BLOCKED);
      if (!policyOf(vid).dm) throw new Refused(OWN_SWITCHES);
      return { targets: await dmTargets(ctx.uid, vid, targetVid) };
    }),
  );

  api.route('POST', '/api/messaging/send', { auth: 'user' }, (ctx) =>
    refusable(async () => {
      const body = objectBody(ctx.body);
      const vid = requireVid(body.vid);
      await requireMember(vid, ctx.uid);
      const text = checkedText(body.text);
      const { id, fields } = await sendTarget(ctx, vid, body);
      const sentAt = ctx.now();
      const [names, userName] = await Promise.all([namesOf([vid]), userNameOf(ctx.uid)]);
      await writeThread(id, { ...fields, lastMessageAt: sentAt });
      const messageId = randomBytes(10).toString('hex');
      storeOk(
        await patchDoc(
          `messageThreads/${id}/messages/${messageId}`,
          {
            authorUid: ctx.uid,
            authorVehicleId: vid,
            vesselName: names[vid] ?? vid,
            userName,
            text,
            sentAt,
            deletedFor: [],
          },
          'owner',
          { replace: true },
        ),
      );
      return { threadId: id, messageId };
    }),
  );

  api.route('POST', '/api/messaging/group', { auth: 'user' }, (ctx) =>
    refusable(async () => {
      const body = objectBody(ctx.body);
      const vid = requireVid(body.vid);
      await requireMember(vid, ctx.uid);
      const title = typeof body.title === 'string' ? body.title.trim() : '';
      if (title.length < 1 || title.length > GROUP_TITLE_MAX)
        throw new HttpError(400, 'Give the group a name.');
      if (!Array.isArray(body.vehicleIds)) throw new HttpError(400, 'vehicleIds required');
      const others = [...new Set(body.vehicleIds.map(requireVid))].filter((v) => v !== vid);
      if (!policyOf(vid).groups) throw new Refused(OWN_SWITCHES);
      const names = await namesOf([vid, ...others]);
      for (const other of others) {
        const cannot = new Refused(`${names[other]} can't join this group.`);
        if (!(await vehicleDoc(other))) throw cannot;
        if (!policyOf(other).groups) throw cannot;
        if (!(await areFriendVessels(vid, other))) throw cannot;
        if (await blockedBetween([vid, ...others.filter((o) => o !== other)], [other]))
          throw cannot;
      }
      const threadId = groupThreadId();
      await writeThread(threadId, {
        kind: 'group',
        vehicleIds: [vid, ...others],
        userIds: [],
        title,
        names,
        lastMessageAt: 0,
        createdBy: ctx.uid,
      });
      return { threadId };
    }),
  );

  api.route('POST', '/api/messaging/block', { auth: 'user' }, async (ctx) => {
    const body = objectBody(ctx.body);
    const vid = requireVid(body.vid);
    const blockedVid = requireVid(body.blockedVid);
    await requireMember(vid, ctx.uid);
    if (blockedVid === vid) throw new HttpError(400, 'blockedVid is this vehicle');
    const reason = body.reason ?? '';
    if (typeof reason !== 'string' || reason.length > REASON_MAX)
      throw new HttpError(400, `reason must be text of at most ${REASON_MAX} characters`);
    const report = body.report === true;
    const now = ctx.now();
    storeOk(
      await patchDoc(
        `vehicles/${vid}/messagingBlocks/${blockedVid}`,
        { blockedAt: now, reported: report },
        'owner',
        { replace: true },
      ),
    );
    if (report) {
      const messages = (await messagesOf(vesselThreadId(vid, blockedVid)))
        .filter((m) => Number(m.sentAt) >= now - REPORT_WINDOW_MS)
        .sort((a, b) => Number(a.sentAt) - Number(b.sentAt));
      api.outbox.send(now, 'vessel-report', 'support-desk', {
        vid,
        blockedVid,
        reportedBy: ctx.uid,
        reason,
        messages,
      });
    }
    return { ok: true };
  });

  api.route('POST', '/api/messaging/unblock', { auth: 'user' }, async (ctx) => {
    const body = objectBody(ctx.body);
    const vid = requireVid(body.vid);
    const blockedVid = requireVid(body.blockedVid);
    await requireMember(vid, ctx.uid);
    const r = await deleteDoc(`vehicles/${vid}/messagingBlocks/${blockedVid}`, 'owner');
    if (r.status !== 200 && r.status !== 404) storeOk(r);
    return { ok: true };
  });

  api.route('POST', '/api/messaging/sync-crew', { auth: 'user' }, async (ctx) => {
    const vid = requireVid(objectBody(ctx.body).vid);
    await requireMember(vid, ctx.uid);
    const threads = await runQuery(
      'messageThreads',
      [{ field: 'vehicleIds', op: 'ARRAY_CONTAINS', value: vid }],
      'owner',
    );
    storeOk(threads);
    for (const t of threads.docs) {
      const participants = await participantsOf(t.data);
      storeOk(await patchDoc(`messageThreads/${t.id}`, { participants }, 'owner'));
    }
    return { ok: true };
  });

  api.route('POST', '/api/messaging/friend-accepted', { auth: 'user' }, async (ctx) => {
    const body = objectBody(ctx.body);
    const vid = requireVid(body.vid);
    const friendVehicleId = requireVid(body.friendVehicleId);
    const [access, record] = await Promise.all([
      vehicleAccess(vid, ctx.uid),
      getDoc(`vehicles/${friendVehicleId}/friends/${ctx.uid}`, 'owner'),
    ]);
    if (record.status !== 200 && record.status !== 404)
      throw new HttpError(503, 'document store unavailable');
    if (!access.member || !record.exists) throw new HttpError(403, 'forbidden');
    // Becoming friends again clears a block either way.
    for (const [a, b] of [
      [vid, friendVehicleId],
      [friendVehicleId, vid],
    ]) {
      const r = await deleteDoc(`vehicles/${a}/messagingBlocks/${b}`, 'owner');
      if (r.status !== 200 && r.status !== 404) storeOk(r);
    }
    return { ok: true };
  });

  registerErase(api);
}

/** Deletes the thread's messages, then the thread. */
async function deleteThread(id: string): Promise<void> {
  const r = await deleteTree(`messageThreads/${id}`, 'owner');
  if (r.status !== 200) storeOk(r);
}

/**
 * A purged vehicle's threads: its crew thread goes with its messages; a thread it shares with
 * other vehicles is kept for their crews.
 */
export async function purgeVehicleThreads(vid: string): Promise<void> {
  const threads = await runQuery(
    'messageThreads',
    [{ field: 'vehicleIds', op: 'ARRAY_CONTAINS', value: vid }],
    'owner',
  );
  storeOk(threads);
  await deleteThread(`crew_${vid}`);
  for (const t of threads.docs) {
    if (t.id === `crew_${vid}`) continue;
    if (t.data.kind === 'dm') continue;
    const others = listOf(t.data.vehicleIds).filter((v) => v !== vid);
    storeOk(
      await patchDoc(`messageThreads/${t.id}`, { participants: await crewOf(others) }, 'owner'),
    );
  }
}

const docId = (path: string) => path.split('/').pop() ?? '';
const threadOf = (messagePath: string) => messagePath.split('/')[1] ?? '';

async function groupRows(collection: string, filters: Filter[]) {
  const r = await runQuery(collection, filters, 'owner', { collectionGroup: true });
  storeOk(r);
  return r.docs;
}

/** Everything the messaging side keeps of a user whose account goes. */
async function eraseAccount(uid: string): Promise<void> {
  // Their direct messages go whole.
  const dms = await runQuery(
    'messageThreads',
    [{ field: 'userIds', op: 'ARRAY_CONTAINS', value: uid }],
    'owner',
  );
  storeOk(dms);
  for (const t of dms.docs) if (t.data.kind === 'dm') await deleteThread(t.id);

  // Elsewhere their messages stay, with nothing naming them.
  const touched = new Set<string>();
  for (const m of await groupRows('messages', [{ field: 'authorUid', op: 'EQUAL', value: uid }])) {
    if (!m.path.startsWith('messageThreads/')) continue;
    storeOk(await patchDoc(m.path, { authorUid: '', userName: '' }, 'owner'));
    touched.add(threadOf(m.path));
  }
  for (const m of await groupRows('messages', [
    { field: 'deletedFor', op: 'ARRAY_CONTAINS', value: uid },
  ])) {
    if (!m.path.startsWith('messageThreads/')) continue;
    const deletedFor = listOf(m.data.deletedFor).filter((u) => u !== uid);
    storeOk(await patchDoc(m.path, { deletedFor }, 'owner'));
    touched.add(threadOf(m.path));
  }
  const reading = await runQuery(
    'messageThreads',
    [{ field: 'participants', op: 'ARRAY_CONTAINS', value: uid }],
    'owner',
  );
  storeOk(reading);
  for (const t of reading.docs) touched.add(t.id);
  for (const id of touched) {
    const thread = await readThread(id);
    if (!thread || thread.kind === 'dm') continue;
    storeOk(
      await patchDoc(
        `messageThreads/${id}`,
        { participants: await participantsOf(thread) },
        'owner',
      ),
    );
  }

  const gone = async (path: string) => {
    const r = await deleteTree(path, 'owner');
    if (r.status !== 200) storeOk(r);
  };
  await gone(`messageMutes/${uid}`);
  await gone(`verifiedContacts/${uid}`);
  for (const p of await groupRows('messagingPrefs', []))
    if (docId(p.path) === uid) await gone(p.path);
  const tickets = await runQuery(
    'tickets',
    [{ field: 'reporterUid', op: 'EQUAL', value: uid }],
    'owner',
  );
  storeOk(tickets);
  for (const t of tickets.docs) await gone(t.path);
  // Their friend records on other vehicles, and the position shares made to them.
  for (const f of await groupRows('friends', []))
    if (docId(f.path) === uid && f.path.startsWith('vehicles/')) await gone(f.path);
  for (const s of await groupRows('locationShares', []))
    if (docId(s.path) === uid && s.data.kind === 'friend') await gone(s.path);

  // Their alert destinations on the vehicles they are no longer aboard.
  const vehicles = await runQuery('vehicles', [], 'owner');
  storeOk(vehicles);
  const mine = (d: Destination) =>
    d.memberUid === uid || (d.channel === 'push' && d.address === uid);
  for (const v of vehicles.docs) {
    if (usersOf(v.data).includes(uid)) continue;
    if (!parseList(v.data[NOTIFY_LIST_KEY]).some(mine)) continue;
    try {
      await updateList(v.id, (list) => list.filter((d) => !mine(d)));
    } catch (e) {
      // A vehicle deleted meanwhile has no list left to clean.
      if (!(e instanceof HttpError && e.status === 404)) throw e;
    }
  }
}

function registerErase(api: CloudApi): void {
  api.route('POST', '/api/messaging/erase-account', { auth: 'user' }, async (ctx) => {
    const body = objectBody(ctx.body);
    // A resumed run names neither the vehicles already deleted nor those already left, so the
    // list is checked and otherwise the caller's whole trace is looked up.
    if (body.vehicleIds !== undefined) {
      if (!Array.isArray(body.vehicleIds)) throw new HttpError(400, 'vehicleIds must be a list');
      body.vehicleIds.forEach(requireVid);
    }
    await eraseAccount(ctx.uid);
    await api.eraseUser(ctx.uid);
    return { ok: true };
  });
}
