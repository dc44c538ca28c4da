// The friends cards: requests and watches waiting for me, the vehicle's friends and their
// watches, and (for those who may add friends) search, pairing code and asking for a watch.
import { useCallback, useEffect, useState } from 'react';
import { hasPermission } from '../core/configSync';
import { getItem } from '../core/profileStorage';
import { useMyRole } from '../core/useMyRole';
import { getActiveVehicleId } from '../core/VehicleManager';
import { onWindowEvent } from '../core/windowEvents';
import { alertCategoryLabel, type AlertCategoryKey } from '../notify/notifyEndpoints';
import {
  acceptFriendInvite,
  acceptWatchAsk,
  autoAcceptWatchAsks,
  createWatchAsk,
  declineFriendInvite,
  declineWatchAsk,
  DEFAULT_WATCH_MS,
  FRIEND_WATCH_CATEGORIES,
  inviteVesselByToken,
  isWatching,
  listAutoAcceptVehicles,
  listFriends,
  listMyPendingFriendInvites,
  listMyPendingWatchAsks,
  listSentFriendInvites,
  listWatchAsks,
  removeFriend,
  requestFriendByCode,
  searchVessels,
  setWatchAutoAccept,
  validateWatchAsk,
  WATCH_DURATIONS,
  type FriendInvite,
  type FriendRecord,
  type FriendVehicle,
  type VesselResult,
  type WatchAsk,
} from './friends';
import { milesAwayText, timeLeftText } from './friendTexts';

const SEARCH_DELAY_MS = 300;
const CLOCK_MS = 60_000;

type NotePlace = 'code' | 'search' | 'watch' | 'foot';

const cardStyle = { maxWidth: 640, marginBottom: 16 } as const;
const rowStyle = { display: 'flex', alignItems: 'center', gap: 8, flexWrap: 'wrap' } as const;

interface Lists {
  friends: FriendRecord[];
  sent: FriendInvite[];
  invites: FriendInvite[];
  vehicleAsks: WatchAsk[];
  myAsks: WatchAsk[];
  autoVehicles: FriendVehicle[];
}

const EMPTY: Lists = {
  friends: [],
  sent: [],
  invites: [],
  vehicleAsks: [],
  myAsks: [],
  autoVehicles: [],
};

function activeVehicle(): { vid: string; name: string } {
  return { vid: getActiveVehicleId(), name: (getItem('lt_vessel_name') ?? '').trim() };
}

function Chip(props: {
  label: string;
  checked: boolean;
  disabled?: boolean;
  onChange: (checked: boolean) => void;
}) {
  return (
    <label className="chip" style={{ marginRight: 8 }}>
      <input
        type="checkbox"
        checked={props.checked}
        disabled={props.disabled}
        onChange={(e) => props.onChange(e.target.checked)}
      />{' '}
      {props.label}
    </label>
  );
}

function toggled<T>(list: readonly T[], item: T, on: boolean): T[] {
  return on ? (list.includes(item) ? [...list] : [...list, item]) : list.filter((x) => x !== item);
}

export function FriendsCard({ signedIn }: { signedIn: boolean }) {
  const [vehicle, setVehicle] = useState(activeVehicle);
  const role = useMyRole();
  const [lists, setLists] = useState<Lists>(EMPTY);
  const [now, setNow] = useState(() => Date.now());
  const [busy, setBusy] = useState(false);
  // An outcome shows beside what it answers: the pairing code, the vessel search, the watch ask,
  // or at the foot for the lists' own buttons.
  const [message, setMessageAt] = useState<{ text: string; at: NotePlace; failed: boolean }>({
    text: '',
    at: 'foot',
    failed: false,
  });
  const setMessage = (text: string, at: NotePlace = 'foot', failed = false) =>
    setMessageAt({ text, at, failed });
  const noteAt = (at: NotePlace) =>
    message.text !== '' && message.at === at ? (
      <p
        className={`friends-status status-line ${message.failed ? 'status-line-error' : 'status-line-ok'}`}
        role={message.failed ? 'alert' : 'status'}
        data-note={at}
      >
        {message.text}
      </p>
    ) : null;
  // Per watch request, the chips unticked so far (all start ticked).
  const [unticked, setUnticked] = useState<Record<string, AlertCategoryKey[]>>({});

  const [query, setQuery] = useState('');
  const [code, setCode] = useState('');

  const [askFriends, setAskFriends] = useState<string[]>([]);
  const [askCategories, setAskCategories] = useState<AlertCategoryKey[]>([]);
  const [askWindow, setAskWindow] = useState(DEFAULT_WATCH_MS);

  const { vid } = vehicle;
  const vehicleName = vehicle.name || 'this vehicle';
  const canEdit = vid !== '' && hasPermission(role, 'add_friend');

  useEffect(() => onWindowEvent('settings_updated', () => setVehicle(activeVehicle())), []);

  useEffect(() => {
    const id = setInterval(() => setNow(Date.now()), CLOCK_MS);
    return () => clearInterval(id);
  }, []);

  // A failed read leaves that list as it was.
  const refresh = useCallback(async () => {
    const keep = <K extends keyof Lists>(key: K, r: PromiseSettledResult<Lists[K]>) => {
      if (r.status === 'fulfilled') setLists((l) => ({ ...l, [key]: r.value }));
    };
    const none = Promise.resolve([]);
    const [friends, sent, invites, vehicleAsks, myAsks] = await Promise.allSettled([
      vid ? listFriends(vid) : none,
      vid ? listSentFriendInvites(vid) : none,
      listMyPendingFriendInvites(),
      vid ? listWatchAsks(vid) : none,
      listMyPendingWatchAsks(),
    ]);
    keep('friends', friends);
    keep('sent', sent);
    keep('invites', invites);
    keep('vehicleAsks', vehicleAsks);
    keep('myAsks', myAsks);
    keep('autoVehicles', (await Promise.allSettled([listAutoAcceptVehicles()]))[0]);
    if (myAsks.status === 'fulfilled') {
      const accepted = await autoAcceptWatchAsks(myAsks.value).catch(() => 0);
      if (accepted > 0) keep('myAsks', (await Promise.allSettled([listMyPendingWatchAsks()]))[0]);
    }
  }, [vid]);

  useEffect(() => {
    if (signedIn) void refresh();
  }, [signedIn, refresh]);

  // Only the answer for the latest text counts: a superseded search is dropped on arrival.
  const [answer, setAnswer] = useState<{ query: string; results: VesselResult[] } | null>(null);
  useEffect(() => {
    if (query.trim().length < 3) return;
    let live = true;
    const timer = setTimeout(() => {
      void searchVessels(query).then((found) => {
        if (live) setAnswer({ query, results: found });
      });
    }, SEARCH_DELAY_MS);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [query]);
  const searchable = query.trim().length >= 3;
  const results = searchable && answer?.query === query ? answer.results : null;
  const searching = searchable && results === null;

  const run = async (action: () => Promise<void>, success: string, at: NotePlace = 'foot') => {
    setBusy(true);
    setMessage('');
    try {
      await action();
      setMessage(success, at);
      await refresh();
    } catch (e) {
      setMessage((e instanceof Error && e.message) || 'Something went wrong.', at, true);
    } finally {
      setBusy(false);
    }
  };

  if (!signedIn) return null;

  const { friends, sent, invites, vehicleAsks, myAsks, autoVehicles } = lists;
  const pendingSent = sent.filter((i) => i.status === 'pending');
  const openAsks = vehicleAsks.filter((a) => a.status === 'pending' && a.expiresAt > now);
  const tickedOf = (ask: WatchAsk) =>
    ask.categories.filter((c) => !(unticked[ask.id] ?? []).includes(c));

  const sendRequest = () =>
    run(
      async () => {
        const r = await requestFriendByCode(vid, code);
        if (!r.ok) throw new Error(r.unexplained ? 'That code isn’t right.' : r.error);
        setCode('');
      },
      'Request sent.',
      'code',
    );

  const invite = (v: VesselResult) =>
    run(
      async () => {
        const r = await inviteVesselByToken(vid, v.token);
        if (!r.ok) throw new Error(r.unexplained ? 'Could not send that invitation.' : r.error);
        setQuery('');
      },
      `Invitation sent to ${v.name}.`,
      'search',
    );

  const askForWatch = () => {
    const chosen = friends.filter((f) => askFriends.includes(f.uid));
    const error = validateWatchAsk(askCategories, chosen[0]);
    if (error) {
      setMessage(error, 'watch', true);
      return;
    }
    void run(
      async () => {
        for (const f of chosen)
          await createWatchAsk(vid, vehicle.name, f, askCategories, askWindow);
        setAskFriends([]);
        setAskCategories([]);
        setAskWindow(DEFAULT_WATCH_MS);
      },
      'Watch requested.',
      'watch',
    );
  };

  return (
    <div className="friends-cards">
      {invites.length > 0 && (
        <section className="card" style={cardStyle}>
          <h3>Friend requests</h3>
          {invites.map((i) => (
            <div key={i.id} style={rowStyle}>
              <span>{i.vehicleName || 'Someone'} wants to be friends.</span>
              <button
                disabled={busy}
                onClick={() => void run(() => acceptFriendInvite(i), 'You’re friends.')}
              >
                Accept
              </button>
              <button
                disabled={busy}
                onClick={() => void run(() => declineFriendInvite(i.id), 'Declined.')}
              >
                Decline
              </button>
            </div>
          ))}
        </section>
      )}

      {myAsks.length > 0 && (
        <section className="card" style={cardStyle}>
          <h3>Watch requests</h3>
          {myAsks.map((ask) => {
            const ticked = tickedOf(ask);
            return (
              <div key={ask.id} data-ask={ask.id}>
                <p>
                  {ask.vehicleName || 'A friend'} asks you to watch (
                  {timeLeftText(ask.expiresAt, now)})
                </p>
                <div>
                  {ask.categories.map((c) => (
                    <Chip
                      key={c}
                      label={alertCategoryLabel(c)}
                      checked={ticked.includes(c)}
                      disabled={busy}
                      onChange={(on) =>
                        setUnticked((u) => ({ ...u, [ask.id]: toggled(u[ask.id] ?? [], c, !on) }))
                      }
                    />
                  ))}
                </div>
                <div style={rowStyle}>
                  <button
                    disabled={busy || ticked.length === 0}
                    onClick={() =>
                      void run(
                        () => acceptWatchAsk(ask, ticked),
                        'Watching until the window closes.',
                      )
                    }
                  >
                    Accept once
                  </button>
                  <button
                    disabled={busy || ticked.length === 0}
                    onClick={() =>
                      void run(
                        () => acceptWatchAsk(ask, ticked, { always: true }),
                        'Accepted. You won’t be asked again for this vehicle.',
                      )
                    }
                  >
                    Always accept from this vehicle
                  </button>
                  <button
                    disabled={busy}
                    onClick={() => void run(() => declineWatchAsk(ask.id), 'Declined.')}
                  >
                    Decline
                  </button>
                </div>
              </div>
            );
          })}
          <p className="hint">
            “Always” only skips this question next time — each watch still runs out on its own.
          </p>
        </section>
      )}

      {autoVehicles.length > 0 && (
        <section className="card" style={cardStyle}>
          <h3>Accepting watches automatically</h3>
          {autoVehicles.map((v) => (
            <div key={v.vehicleId} style={rowStyle}>
              <span>{v.vehicleName || 'A vehicle'}</span>
              <button
                disabled={busy}
                onClick={() =>
                  void run(
                    () => setWatchAutoAccept(v.vehicleId, false),
                    'You’ll be asked again next time.',
                  )
                }
              >
                Ask me each time
              </button>
            </div>
          ))}
        </section>
      )}

      {vid !== '' && (
        <section className="card" style={cardStyle}>
          <h3>{vehicleName}’s friends</h3>
          {friends.length === 0 && pendingSent.length === 0 && (
            <p>
              No friends yet. Friends can see where you are — and you can ask them to watch your
              alerts for a few hours when you want an extra pair of eyes.
            </p>
          )}
          {friends.map((f) => (
            <div key={f.uid} style={rowStyle}>
              <span>{f.email}</span>
              <span>
                {isWatching(f, now) && f.categories.length > 0
                  ? `Watching ${f.categories.map(alertCategoryLabel).join(', ')} · ${timeLeftText(f.categoriesExpireAt, now)}`
                  : 'Friend · not watching anything right now'}
              </span>
              {canEdit && (
                <button
                  disabled={busy}
                  onClick={() => void run(() => removeFriend(vid, f.uid), 'Friend removed.')}
                >
                  Remove
                </button>
              )}
            </div>
          ))}
          {pendingSent.map((i) => (
            <div key={i.id} style={rowStyle}>
              <span>{i.friendEmail}</span>
              <span>— invited, waiting</span>
              {canEdit && (
                <button
                  disabled={busy}
                  onClick={() => void run(() => declineFriendInvite(i.id), 'Invitation cancelled.')}
                >
                  Cancel
                </button>
              )}
            </div>
          ))}
        </section>
      )}

      {canEdit && (
        <section className="card" style={cardStyle}>
          <h3>Add a friend</h3>
          <p>
            Search for their vessel by name. Friends are permanent until you remove them — alerts
            are separate, and asked for below.
          </p>
          <input
            className="form-input"
            aria-label="Vessel name"
            placeholder="Vessel name…"
            value={query}
            onChange={(e) => setQuery(e.target.value)}
          />
          {noteAt('search')}
          {query.trim().length > 0 && query.trim().length < 3 && (
            <p>Keep typing — 3 characters minimum.</p>
          )}
          {searching && <p>Searching…</p>}
          {!searching && results !== null && results.length === 0 && (
            <p>
              No vessels found. Only vessels set to Public can be searched — if theirs is private or
              nearby-only, they won’t appear here.
            </p>
          )}
          {!searching &&
            results?.map((v) => (
              <div key={v.token} style={rowStyle}>
                <span>{v.name}</span>
                {v.distanceMeters !== null && <span>{milesAwayText(v.distanceMeters)}</span>}
                <button
                  type="button"
                  className="btn-secondary"
                  disabled={busy}
                  onClick={() => void invite(v)}
                >
                  Add
                </button>
              </div>
            ))}
        </section>
      )}

      {canEdit && (
        <section className="card" style={cardStyle}>
          <h3>Have a pairing code?</h3>
          <p>
            If their vessel isn’t public, they can give you a code instead. Sending a request — they
            still choose whether to accept.
          </p>
          <div style={rowStyle}>
            <input
              className="form-input"
              aria-label="Pairing code"
              placeholder="SE4G"
              style={{ textTransform: 'uppercase', flex: 1, minWidth: 120 }}
              value={code}
              onChange={(e) => setCode(e.target.value)}
            />
            <button
              type="button"
              className="btn-primary"
              disabled={busy || code.trim().length < 4}
              onClick={() => void sendRequest()}
            >
              Send request
            </button>
          </div>
          {noteAt('code')}
        </section>
      )}

      {canEdit && (
        <section className="card" style={cardStyle}>
          <h3>Friend Watch</h3>
          <p>
            Ask friends to keep an eye on your alerts for a few hours — anchoring somewhere new, or
            leaving the boat for the night.
          </p>
          {friends.length === 0 ? (
            <p>
              Add a friend first — a watch can only be asked of someone you’re already friends with.
            </p>
          ) : (
            <>
              <div>
                Ask:{' '}
                {friends.map((f) => (
                  <Chip
                    key={f.uid}
                    label={f.email}
                    checked={askFriends.includes(f.uid)}
                    disabled={busy}
                    onChange={(on) => setAskFriends((l) => toggled(l, f.uid, on))}
                  />
                ))}
              </div>
              <div>
                Alerts to watch:{' '}
                {FRIEND_WATCH_CATEGORIES.map((c) => (
                  <Chip
                    key={c}
                    label={alertCategoryLabel(c)}
                    checked={askCategories.includes(c)}
                    disabled={busy}
                    onChange={(on) => setAskCategories((l) => toggled(l, c, on))}
                  />
                ))}
              </div>
              <label>
                For:{' '}
                <select
                  value={askWindow}
                  disabled={busy}
                  onChange={(e) => setAskWindow(Number(e.target.value))}
                >
                  {WATCH_DURATIONS.map((d) => (
                    <option key={d.ms} value={d.ms}>
                      {d.label}
                    </option>
                  ))}
                </select>
              </label>
              <p className="hint">Starts now — if they accept later, they get whatever is left.</p>
              <button type="button" className="btn-primary" disabled={busy} onClick={askForWatch}>
                Ask for a watch
              </button>
              {noteAt('watch')}
            </>
          )}
          {openAsks.map((a) => (
            <p key={a.id}>
              {a.friendEmail} — asked, waiting · {timeLeftText(a.expiresAt, now)}
            </p>
          ))}
        </section>
      )}

      {noteAt('foot')}
    </div>
  );
}
