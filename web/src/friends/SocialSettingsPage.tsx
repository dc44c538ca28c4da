// Social settings (the Friends view's `settings` mode): who can find the vessel on the shared
// map, how it and the user appear, its photo and its private pairing code. Every action runs
// under one busy flag and reports under its own card.
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { currentUser } from '../core/auth';
import { hasPermission } from '../core/configSync';
import { useMyRole } from '../core/useMyRole';
import { getActiveVehicleId, getVehiclesMap } from '../core/VehicleManager';
import type { FriendsModeProps } from './friendsSlots';
import { canSharePairingCode, sharePairingCode } from './pairingCode';
import { socialSettingsSlots } from './socialSettingsSlots';
import {
  DISCOVERY_RADII_MILES,
  fetchPairingCode,
  loadVesselProfile,
  saveVesselProfile,
  setDiscovery,
  uploadVesselPhoto,
  type ProfileResult,
  type VesselProfile,
  type Visibility,
} from './vesselProfile';

type Card = 'visibility' | 'appearance' | 'photo' | 'code';
type Outcome = { text: string; error: boolean };

const WENT_WRONG = 'Something went wrong.';
const COPY_BY_HAND = 'Could not copy — select the code and copy it by hand.';

export const milesLabel = (n: number) => (n === 1 ? '1 mile' : `${n} miles`);

const VISIBILITIES: readonly { value: Visibility; label: string; note: string }[] = [
  {
    value: 'private',
    label: 'Private',
    note: 'Not listed on anyone’s map. Friends you share with directly can still see you.',
  },
  {
    value: 'radius',
    label: 'Nearby boats only',
    note: 'Listed only to people already within your chosen distance. Not findable by name.',
  },
  {
    value: 'public',
    label: 'Public',
    note: 'Listed to anyone looking, at any distance, and findable by vessel name.',
  },
];

const cardStyle = { marginTop: 12 } as const;
const noteStyle = { margin: '2px 0 8px 24px' } as const;

function localVesselName(vid: string): string {
  const config = getVehiclesMap()[vid]?.config as Record<string, unknown> | undefined;
  const name = config?.lt_vessel_name;
  return typeof name === 'string' ? name.trim() : '';
}

function displayName(): string {
  return (currentUser()?.displayName ?? '').trim();
}

function Result({ outcome }: { outcome?: Outcome }) {
  if (!outcome) return null;
  return (
    <p className={outcome.error ? 'error' : 'hint'} role={outcome.error ? 'alert' : 'status'}>
      {outcome.text}
    </p>
  );
}

function CardBox({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="card" style={cardStyle}>
      <h3>{title}</h3>
      {children}
    </section>
  );
}

export function SocialSettingsPage({ onBack }: FriendsModeProps) {
  const [vid] = useState(getActiveVehicleId);
  const [profile, setProfile] = useState<VesselProfile | null>(null);
  const [busy, setBusy] = useState(false);
  const [running, setRunning] = useState<Card | null>(null);
  const [outcomes, setOutcomes] = useState<Partial<Record<Card, Outcome>>>({});
  const [publicName, setPublicName] = useState('');
  const [messagingName, setMessagingName] = useState('');
  const [homePort, setHomePort] = useState('');
  const [code, setCode] = useState<string | null>(null);
  const fileInput = useRef<HTMLInputElement>(null);
  // The vessel's own fields are its admins'; anyone aboard sets their own name in messages.
  const canEditVessel = hasPermission(useMyRole(), 'change_settings');
  const mounted = useRef(true);

  useEffect(
    () => () => {
      mounted.current = false;
    },
    [],
  );

  /** Shows a loaded profile; the names are filled in only when `withNames` (the first load, a save). */
  const apply = useCallback(
    (p: VesselProfile, withNames: boolean) => {
      if (!mounted.current) return;
      setProfile(p);
      if (withNames) {
        setPublicName(p.publicName || localVesselName(vid));
        setMessagingName(p.messagingName || displayName());
        setHomePort(p.homePort);
      }
    },
    [vid],
  );

  const load = useCallback(
    (withNames: boolean) => loadVesselProfile(vid).then((p) => apply(p, withNames)),
    [vid, apply],
  );

  useEffect(() => {
    void loadVesselProfile(vid).then((p) => apply(p, true));
  }, [vid, apply]);

  const report = (card: Card, text: string, error = false) =>
    setOutcomes((o) => ({ ...o, [card]: { text, error } }));

  /** One action under the busy flag; a successful save reloads the profile. */
  async function run(
    card: Card,
    action: () => Promise<ProfileResult & { success?: string }>,
    success: string,
    after: { reload?: boolean; names?: boolean } = { reload: true },
  ) {
    if (busy) return;
    setBusy(true);
    setRunning(card);
    try {
      const r = await action();
      if (!mounted.current) return;
      if (r.ok) {
        report(card, r.success ?? success);
        if (after.reload) await load(after.names === true);
      } else {
        report(card, r.error || WENT_WRONG, true);
      }
    } catch {
      if (mounted.current) report(card, WENT_WRONG, true);
    } finally {
      if (mounted.current) {
        setBusy(false);
        setRunning(null);
      }
    }
  }

  if (!profile) {
    return (
      <div className="social-settings">
        <button onClick={onBack}>← Back</button>
        <p>Loading…</p>
      </div>
    );
  }

  const chooseVisibility = (visibility: Visibility, radiusMiles = profile.radiusMiles) => {
    if (visibility === 'private') {
      void run('visibility', () => setDiscovery(vid, false), 'Your vessel is private.');
    } else {
      void run(
        'visibility',
        () => setDiscovery(vid, true, { visibility, radiusMiles }),
        visibility === 'radius'
          ? `Visible to boats within ${milesLabel(radiusMiles)}.`
          : 'Your vessel is public.',
      );
    }
  };

  const saveAppearance = () =>
    run(
      'appearance',
      () =>
        saveVesselProfile(
          vid,
          canEditVessel ? { publicName, homePort, messagingName } : { messagingName },
        ),
      'Saved.',
      { reload: true, names: true },
    );

  const choosePhoto = (files: FileList | null) => {
    const file = files?.[0];
    if (fileInput.current) fileInput.current.value = '';
    if (file) void run('photo', () => uploadVesselPhoto(vid, file), 'Photo updated.');
  };

  const getCode = (rotate: boolean) =>
    run(
      'code',
      async () => {
        const r = await fetchPairingCode(vid, rotate);
        if (r.ok && r.code) setCode(r.code);
        return r.ok && !r.code ? { ok: false } : r;
      },
      rotate ? 'New code — the old one no longer works.' : 'Code ready.',
      { reload: false },
    );

  const shareCode = (shown: string) =>
    run(
      'code',
      async () => {
        const outcome = await sharePairingCode(shown, publicName);
        if (outcome === 'failed') return { ok: false, error: COPY_BY_HAND };
        return { ok: true, success: outcome === 'shared' ? 'Shared.' : 'Code copied.' };
      },
      'Shared.',
      { reload: false },
    );

  const { MessagingCard, BlockedVesselsCard } = socialSettingsSlots();
  const slotProps = { vid, profile, busy, setBusy, reload: () => load(false) };

  return (
    <div className="social-settings" style={{ maxWidth: 640 }}>
      <header style={{ display: 'flex', gap: 8, alignItems: 'center' }}>
        <button onClick={onBack} aria-label="Back">
          ←
        </button>
        <h2 style={{ margin: 0 }}>Social settings</h2>
      </header>

      <CardBox title="Who can see your vessel">
        {VISIBILITIES.map((v) => (
          <div key={v.value}>
            <label>
              <input
                type="radio"
                name="vessel-visibility"
                value={v.value}
                checked={profile.visibility === v.value}
                disabled={busy}
                onChange={() => chooseVisibility(v.value)}
              />{' '}
              {v.label}
            </label>
            <p className="hint" style={noteStyle}>
              {v.note}
            </p>
          </div>
        ))}
        {profile.visibility === 'radius' && (
          <div>
            <label>
              Visible within{' '}
              <select
                value={profile.radiusMiles}
                disabled={busy}
                onChange={(e) => chooseVisibility('radius', Number(e.target.value))}
              >
                {DISCOVERY_RADII_MILES.map((n) => (
                  <option key={n} value={n}>
                    {milesLabel(n)}
                  </option>
                ))}
              </select>
            </label>
            <p className="hint">
              Measured from your boat. Someone searching a wider area still won’t see you.
            </p>
          </div>
        )}
        <Result outcome={outcomes.visibility} />
      </CardBox>

      <CardBox title="How you appear">
        <label>
          Vessel’s public name
          <input
            type="text"
            value={publicName}
            maxLength={40}
            placeholder="e.g. Sea Breeze"
            disabled={busy || !canEditVessel}
            onChange={(e) => setPublicName(e.target.value)}
          />
        </label>
        <p className="hint">
          What people see on the map — and, if you’re public, what they search for.
        </p>
        <label>
          Your name in messages
          <input
            type="text"
            value={messagingName}
            maxLength={32}
            disabled={busy}
            onChange={(e) => setMessagingName(e.target.value)}
          />
        </label>
        <p className="hint">
          Yours, not the boat’s — this follows you across every vessel you’re on.
        </p>
        <label>
          Home port
          <input
            type="text"
            value={homePort}
            maxLength={60}
            disabled={busy || !canEditVessel}
            onChange={(e) => setHomePort(e.target.value)}
          />
        </label>
        <div>
          <button disabled={busy} onClick={() => void saveAppearance()}>
            {running === 'appearance' ? 'Saving…' : 'Save'}
          </button>
        </div>
        <Result outcome={outcomes.appearance} />
      </CardBox>

      {MessagingCard && <MessagingCard {...slotProps} />}
      {BlockedVesselsCard && <BlockedVesselsCard {...slotProps} />}

      <CardBox title="Vessel photo">
        <p>{profile.hasPhoto ? 'A photo is set.' : 'No photo yet.'} JPEG, PNG or WebP.</p>
        <p className="hint">
          Resized on your device before it’s sent, so it won’t eat your data allowance.
        </p>
        <input
          ref={fileInput}
          type="file"
          aria-label="Choose a vessel photo"
          accept="image/jpeg,image/png,image/webp"
          disabled={busy}
          onChange={(e) => choosePhoto(e.target.files)}
        />
        <Result outcome={outcomes.photo} />
      </CardBox>

      <CardBox title="Private pairing code">
        <p>
          Only <b>Public</b> vessels can be found by name. Give someone this code and they can send
          you a friend request — you still choose whether to accept.
        </p>
        {code === null ? (
          <button disabled={busy} onClick={() => void getCode(false)}>
            Show my pairing code
          </button>
        ) : (
          <div>
            <p
              data-testid="pairing-code"
              style={{ fontSize: 28, letterSpacing: '0.3em', fontFamily: 'monospace' }}
            >
              {code}
            </p>
            <button disabled={busy} onClick={() => void shareCode(code)}>
              {canSharePairingCode() ? 'Share' : 'Copy'}
            </button>{' '}
            <button disabled={busy} onClick={() => void getCode(true)}>
              New code
            </button>
            <p className="hint">
              Works for 7 days. Anyone with it can ask to be your friend — nothing more.
            </p>
          </div>
        )}
        <Result outcome={outcomes.code} />
      </CardBox>
    </div>
  );
}
