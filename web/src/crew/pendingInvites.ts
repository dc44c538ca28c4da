// Invitations waiting for the signed-in user: the one an invitation link names (kept for the
// page's session until it is no longer open) first, then those addressed to the account's
// confirmed address and to its confirmed alternative address; each once, none expired.
import { useEffect, useEffectEvent, useState } from 'react';
import { subscribeDocument, subscribeWhere } from '../core/docs';
import { sessionGet, sessionRemove, sessionSet } from '../core/sessionValues';
import { normalizeEmail } from '../core/sharing';
import { useVerifiedAltEmail } from '../core/verifiedContacts';
import { inviteFrom, isOpenInvite, type Invite } from './sharing';

export const PENDING_INVITE_KEY = 'lt_pending_invite_id';
const INVITE_PARAM = 'invite';
const VALID_ID = /^[A-Za-z0-9_-]{1,64}$/;

export const LINK_ERROR = 'Could not open the invitation from your email link.';
export const LOAD_ERROR = 'Could not load invitations.';

function isValidId(id: string | null): id is string {
  return id !== null && VALID_ID.test(id);
}

/**
 * The invite id of the page's address (`?invite=`), stored for the session and taken out of the
 * address bar; without one, the stored id. An id outside the allowed form is left alone.
 */
export function capturePendingInvite(): string | null {
  const url = new URL(window.location.href);
  const asked = url.searchParams.get(INVITE_PARAM);
  if (isValidId(asked)) {
    sessionSet(PENDING_INVITE_KEY, asked);
    url.searchParams.delete(INVITE_PARAM);
    window.history.replaceState(
      window.history.state,
      '',
      `${url.pathname}${url.search}${url.hash}`,
    );
    return asked;
  }
  const stored = sessionGet(PENDING_INVITE_KEY);
  return isValidId(stored) ? stored : null;
}

/** The signed-in user as the invitations need them. */
export interface InviteeUser {
  uid: string;
  email: string | null;
  emailVerified: boolean;
}

export interface PendingInvites {
  invites: Invite[];
  error: string;
  linkError: string;
}

interface QueryState {
  rows: Invite[];
  error: string;
}

const NO_QUERY: QueryState = { rows: [], error: '' };

function messageOf(e: Error, fallback: string): string {
  return e.message || fallback;
}

/** The open invites among `rows`, in their order. */
function openRows(rows: { id: string; data: Record<string, unknown> }[]): Invite[] {
  const now = Date.now();
  return rows.map((r) => inviteFrom(r.id, r.data)).filter((i) => isOpenInvite(i, now));
}

interface Answer<T> {
  /** What the answer is for: the subscription's inputs. */
  key: string;
  value: T;
}

/**
 * The latest answer of a subscription made for `key` (none: `empty`). Answers carry the key
 * they were made for, so one given for earlier inputs is never taken for the current ones.
 */
function useKeyedAnswer<T>(
  key: string | null,
  empty: T,
  subscribe: (answer: (value: T) => void) => () => void,
): T {
  const [answer, setAnswer] = useState<Answer<T> | null>(null);
  const start = useEffectEvent(subscribe);
  useEffect(() => {
    if (key === null) return;
    return start((value) => setAnswer({ key, value }));
  }, [key]);
  return key !== null && answer?.key === key ? answer.value : empty;
}

interface Linked {
  invite: Invite | null;
  error: string;
}

const NO_LINK: Linked = { invite: null, error: '' };

/** Live pending invitations for `user` (see the module comment). */
export function usePendingInvites(user: InviteeUser | null): PendingInvites {
  const uid = user?.uid ?? '';
  const address = normalizeEmail(user?.email);
  const verified = user?.emailVerified === true;
  const signedIn = uid !== '' && address !== '';
  const altEmail = useVerifiedAltEmail(signedIn ? uid : '');

  const linked = useKeyedAnswer<Linked>(signedIn ? uid : null, NO_LINK, (answer) => {
    const id = capturePendingInvite();
    if (!id) return () => undefined;
    return subscribeDocument(
      ['invites', id],
      (data, info) => {
        // This computer may not know the invite yet: only the server says it is gone.
        if (!data && info.fromCache) return;
        const invite = data ? inviteFrom(id, data) : null;
        if (invite && isOpenInvite(invite)) {
          answer({ invite, error: '' });
        } else {
          sessionRemove(PENDING_INVITE_KEY);
          answer(NO_LINK);
        }
      },
      (e) => answer({ invite: null, error: messageOf(e, LINK_ERROR) }),
    );
  });

  const queryOf = (email: string) => (answer: (q: QueryState) => void) =>
    subscribeWhere(
      ['invites'],
      { inviteeEmail: email, status: 'pending' },
      (rows) => answer({ rows: openRows(rows), error: '' }),
      (e) => answer({ rows: [], error: messageOf(e, LOAD_ERROR) }),
    );
  // The account's own address only once it is confirmed; the alternative one when it differs.
  const ownKey = signedIn && verified ? address : null;
  const own = useKeyedAnswer(ownKey, NO_QUERY, queryOf(address));
  const altKey = signedIn && altEmail !== '' && altEmail !== ownKey ? altEmail : null;
  const alt = useKeyedAnswer(altKey, NO_QUERY, queryOf(altEmail));

  if (!signedIn) return { invites: [], error: '', linkError: '' };
  // The link's invitation heads the list wherever the queries have it too.
  const seen = new Set<string>();
  const invites: Invite[] = [];
  for (const invite of [...(linked.invite ? [linked.invite] : []), ...own.rows, ...alt.rows]) {
    if (seen.has(invite.id)) continue;
    seen.add(invite.id);
    invites.push(invite);
  }
  return { invites, error: own.error || alt.error, linkError: linked.error };
}
