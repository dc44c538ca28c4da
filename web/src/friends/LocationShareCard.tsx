// The sharing card of the Location page: the active vehicle's live shares, sharing with a
// friend, and one public link at a time. Every action holds one busy flag.
import { useEffect, useRef, useState } from 'react';
import { formatDateTimeInZone } from '../core/vehicleLocation';
import { getActiveVehicleId } from '../core/VehicleManager';
import { onWindowEvent } from '../core/windowEvents';
import { listFriends, type FriendRecord } from './friends';
import {
  clearPosition,
  createPublicLink,
  DEFAULT_SHARE_MS,
  isShareLive,
  latestShareEnd,
  loadShares,
  revokeFriendShare,
  revokePublicLink,
  SHARE_DURATIONS,
  shareExpiry,
  shareLinkUrl,
  shareTimeLeftText,
  startFriendShare,
  writeShareUntil,
  type LocationShare,
} from './locationShares';

const CLOCK_MS = 60_000;
const COPIED_MS = 2_000;

const cardStyle = { maxWidth: 640, marginBottom: 16 } as const;
const rowStyle = { display: 'flex', alignItems: 'center', gap: 8, flexWrap: 'wrap' } as const;

const messageOf = (e: unknown, fallback: string) => (e instanceof Error && e.message) || fallback;

const DEFAULT_CHOICE = SHARE_DURATIONS.findIndex((d) => d.ms === DEFAULT_SHARE_MS);

export function LocationShareCard() {
  const [vid, setVid] = useState(getActiveVehicleId);
  const [shares, setShares] = useState<LocationShare[]>([]);
  const [friends, setFriends] = useState<FriendRecord[]>([]);
  const [choice, setChoice] = useState(DEFAULT_CHOICE);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [copied, setCopied] = useState('');
  const [now, setNow] = useState(Date.now);
  // The zone is read by the formatter; this re-renders the texts when it changes.
  const [, setZoneTick] = useState(0);
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const vidRef = useRef(vid);

  useEffect(() => {
    const clock = setInterval(() => setNow(Date.now()), CLOCK_MS);
    const stop = onWindowEvent('settings_updated', () => {
      setZoneTick((n) => n + 1);
      const next = getActiveVehicleId();
      if (next !== vidRef.current) {
        vidRef.current = next;
        setError('');
        setVid(next);
      }
    });
    return () => {
      clearInterval(clock);
      stop();
      if (copiedTimer.current) clearTimeout(copiedTimer.current);
    };
  }, []);

  const reload = async (forVid: string) => {
    try {
      setShares(await loadShares(forVid));
    } catch (e) {
      setError(messageOf(e, 'Could not load shares.'));
    }
  };

  useEffect(() => {
    if (!vid) return;
    let live = true;
    loadShares(vid).then(
      (list) => live && setShares(list),
      (e: unknown) => live && setError(messageOf(e, 'Could not load shares.')),
    );
    listFriends(vid).then(
      (list) => live && setFriends(list),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [vid]);

  const act = async (action: () => Promise<void>, fallback: string) => {
    if (busy) return;
    setBusy(true);
    setError('');
    try {
      await action();
    } catch (e) {
      setError(messageOf(e, fallback));
    } finally {
      setBusy(false);
    }
  };

  const live = shares.filter((s) => isShareLive(s, now));
  const sharedUids = new Set(live.filter((s) => s.kind === 'friend').map((s) => s.id));
  const offered = friends.filter((f) => !sharedUids.has(f.uid));
  const publicLive = live.some((s) => s.kind === 'public');
  const picked = SHARE_DURATIONS[choice];
  const duration = picked ? picked.ms : DEFAULT_SHARE_MS;

  const shareWith = (friend: FriendRecord) =>
    act(async () => {
      const at = Date.now();
      const share = await startFriendShare(
        vid,
        friend.uid,
        friend.email,
        shareExpiry(duration, at),
        at,
      );
      const next = [share, ...shares.filter((s) => s.id !== share.id)];
      setShares(next);
      writeShareUntil(latestShareEnd(next));
    }, 'Could not start sharing.');

  const stop = (share: LocationShare) =>
    act(async () => {
      if (share.kind === 'public') {
        const result = await revokePublicLink(vid, share.token ?? share.id);
        if (!result.revoked) throw new Error(result.error || 'Could not revoke the link.');
      } else {
        await revokeFriendShare(vid, share.id);
      }
      const rest = shares.filter((s) => s.id !== share.id);
      setShares(rest);
      const end = latestShareEnd(rest);
      writeShareUntil(end);
      if (end === 0) await clearPosition(vid);
    }, 'Could not stop sharing.');

  const createLink = () =>
    act(async () => {
      const result = await createPublicLink(vid, duration);
      if (!result.ok) throw new Error(result.error || 'Could not create the link.');
      if (!result.token) throw new Error('Could not create the link.');
      await reload(vid);
    }, 'Could not create the link.');

  const copy = async (share: LocationShare) => {
    try {
      await navigator.clipboard.writeText(shareLinkUrl(share.token ?? ''));
      setCopied(share.id);
      if (copiedTimer.current) clearTimeout(copiedTimer.current);
      copiedTimer.current = setTimeout(() => setCopied(''), COPIED_MS);
    } catch {
      setError('Could not copy — select the link and copy it manually.');
    }
  };

  return (
    <section className="card location-share-card" style={cardStyle}>
      <h3>
        Share location <small>{live.length > 0 ? `${live.length} active` : 'not sharing'}</small>
      </h3>
      <p className="muted">
        Shares your position and nothing else — no sensors, no status, no controls. A share ends at
        the time you pick, or when you stop it if you choose &quot;until I turn it off&quot;.
      </p>
      <label style={rowStyle}>
        For
        <select value={choice} disabled={busy} onChange={(e) => setChoice(Number(e.target.value))}>
          {SHARE_DURATIONS.map((d, i) => (
            <option key={d.label} value={i}>
              {d.label}
            </option>
          ))}
        </select>
      </label>

      {live.map((share) => (
        <div key={share.id} className="location-share-row" style={{ marginTop: 8 }}>
          <div style={rowStyle}>
            <strong>{share.kind === 'public' ? 'Public link' : share.email || share.id}</strong>
            {share.kind === 'public' && share.token && (
              <button disabled={busy} onClick={() => void copy(share)}>
                {copied === share.id ? 'Copied' : 'Copy link'}
              </button>
            )}
            <button disabled={busy} onClick={() => void stop(share)}>
              Stop
            </button>
          </div>
          <div className="muted">
            {share.expiresAt === null
              ? 'Shares until you turn it off'
              : `${shareTimeLeftText(share.expiresAt, now)} · ends ${formatDateTimeInZone(share.expiresAt)}`}
          </div>
        </div>
      ))}

      <h4>Share with a friend</h4>
      {friends.length === 0 ? (
        <p className="muted">Add friends in Settings → Friends to share your location with them.</p>
      ) : (
        offered.map((friend) => (
          <div key={friend.uid} style={rowStyle}>
            <span>{friend.email || friend.uid}</span>
            <button disabled={busy} onClick={() => void shareWith(friend)}>
              Share
            </button>
          </div>
        ))
      )}

      <div style={{ ...rowStyle, marginTop: 12 }}>
        <button disabled={busy || publicLive} onClick={() => void createLink()}>
          Create a public link
        </button>
        {publicLive && (
          <span className="muted">One link at a time — stop the current one first.</span>
        )}
      </div>
      <p className="muted">
        Anyone with the link can see the position until the link ends. Treat it like a key: it works
        for whoever holds it, and it does not ask who they are.
      </p>
      {error && (
        <p className="error" role="alert">
          {error}
        </p>
      )}
    </section>
  );
}
