// The Social settings card for who may message the vessel, and the user's own direct-message
// setting. The save sends the vessel's stored names as loaded, never the other card's unsaved
// edits or the names it shows in their place.
import { useState, type ReactNode } from 'react';
import {
  DISCOVERY_RADII_MILES,
  saveVesselProfile,
  type AllowMessagesFrom,
  type SocialCardProps,
} from '../friends';
import { effectiveMessagingPolicy, messagingPrefsOf, setAllowDm } from './messaging';

const CHOICES: readonly { value: AllowMessagesFrom; label: string; note: string }[] = [
  { value: 'friends', label: 'Friends only', note: 'Vessels you have friended.' },
  {
    value: 'radius',
    label: 'Vessels nearby',
    note: 'Boats within your chosen distance. Both vessels must be listed on the map.',
  },
  {
    value: 'anyone',
    label: 'Anyone on Zorv',
    note: 'Any vessel can start a conversation with yours.',
  },
  { value: 'nobody', label: 'Nobody', note: 'No new vessel conversations at all.' },
];

const noteStyle = { margin: '2px 0 8px 24px' } as const;
const dimmed = (off: boolean) => (off ? { opacity: 0.5 } : undefined);

export function MessagingCard({ vid, profile, busy, setBusy, reload }: SocialCardProps) {
  const [allowFrom, setAllowFrom] = useState(profile.allowMessagesFrom);
  const [radius, setRadius] = useState(profile.messagingRadiusMiles);
  const [external, setExternal] = useState(profile.disableExternalVessel);
  const [crewOnly, setCrewOnly] = useState(profile.messagingCrewOnly);
  const [allOff, setAllOff] = useState(profile.messagingAllOff);
  const [allowDm, setAllow] = useState(profile.allowDm);
  const [saving, setSaving] = useState(false);
  const [outcome, setOutcome] = useState<{ text: string; error: boolean } | null>(null);

  const policy = effectiveMessagingPolicy({
    allowFrom,
    radiusMiles: radius,
    disableExternalVessel: external,
    crewOnly,
    allOff,
  });
  // "Nobody" itself closes vessel threads; the choice stays open so it can be undone.
  const choicesOff =
    busy ||
    !effectiveMessagingPolicy({
      ...messagingPrefsOf(profile),
      allowFrom: 'anyone',
      disableExternalVessel: external,
      crewOnly,
      allOff,
    }).vessel;

  const save = async () => {
    if (busy) return;
    setBusy(true);
    setSaving(true);
    setOutcome(null);
    try {
      const r = await saveVesselProfile(vid, {
        publicName: profile.publicName,
        homePort: profile.homePort,
        messagingName: profile.messagingName,
        allowMessagesFrom: allowFrom,
        messagingRadiusMiles: radius,
        disableExternalVessel: external,
        messagingCrewOnly: crewOnly,
        messagingAllOff: allOff,
      });
      if (!r.ok) {
        setOutcome({ text: r.error || 'Something went wrong.', error: true });
        return;
      }
      try {
        await setAllowDm(vid, allowDm);
      } catch (e) {
        setOutcome({
          text: (e instanceof Error && e.message) || 'Could not save your direct-message setting.',
          error: true,
        });
        return;
      }
      setOutcome({ text: 'Messaging settings saved.', error: false });
      await reload();
    } finally {
      setSaving(false);
      setBusy(false);
    }
  };

  return (
    <section className="card" style={{ marginTop: 12 }}>
      <h3>Messaging</h3>
      <p>
        You message a <b>vessel</b>, not a person — everyone with crew access to either boat can
        read a vessel conversation. Messages are kept for one year.
      </p>
      <fieldset disabled={choicesOff} style={dimmed(choicesOff)}>
        <legend>Who can message this vessel</legend>
        {CHOICES.map((c) => (
          <div key={c.value}>
            <label>
              <input
                type="radio"
                name="messages-from"
                value={c.value}
                checked={allowFrom === c.value}
                disabled={choicesOff}
                onChange={() => setAllowFrom(c.value)}
              />{' '}
              {c.label}
            </label>
            <p className="hint" style={noteStyle}>
              {c.note}
            </p>
          </div>
        ))}
        {allowFrom === 'radius' && (
          <div>
            <label>
              Within{' '}
              <select
                value={radius}
                disabled={choicesOff}
                onChange={(e) => setRadius(Number(e.target.value))}
              >
                {DISCOVERY_RADII_MILES.map((n) => (
                  <option key={n} value={n}>
                    {n}
                  </option>
                ))}
              </select>{' '}
              miles
            </label>
            <p className="hint">
              Your distance is what counts, not theirs. Nearby messaging needs both vessels set to
              <b> Nearby</b> or <b>Public</b> above, and both reporting a position.
            </p>
          </div>
        )}
      </fieldset>
      <Switch
        label="Disable external vessel messaging"
        note="No conversations with other vessels. Groups and direct messages still work."
        checked={external}
        disabled={busy || crewOnly || allOff}
        onChange={setExternal}
      />
      <Switch
        label="Disable all but crew messaging"
        note="Only your own crew group. No other vessels, no groups, no direct messages."
        checked={crewOnly}
        disabled={busy || allOff}
        onChange={setCrewOnly}
      />
      <Switch
        label="Disable all messaging"
        note="Nothing at all, your own crew included."
        checked={allOff}
        disabled={busy}
        onChange={setAllOff}
      />
      <Switch
        label="Allow direct messages to me from friends’ crew"
        note={
          <>
            Your own setting — other crew on this vessel set their own. Someone can only reach you
            directly after they have messaged your vessel and <b>you</b> have replied to them.
          </>
        }
        checked={allowDm}
        disabled={busy || !policy.dm}
        onChange={setAllow}
      />
      <button disabled={busy} onClick={() => void save()}>
        {saving ? 'Saving…' : 'Save messaging settings'}
      </button>
      {outcome && (
        <p className={outcome.error ? 'error' : 'hint'} role={outcome.error ? 'alert' : 'status'}>
          {outcome.text}
        </p>
      )}
    </section>
  );
}

function Switch(props: {
  label: string;
  note: ReactNode;
  checked: boolean;
  disabled: boolean;
  onChange: (on: boolean) => void;
}) {
  return (
    <div style={dimmed(props.disabled)}>
      <label>
        <input
          type="checkbox"
          role="switch"
          checked={props.checked}
          disabled={props.disabled}
          onChange={(e) => props.onChange(e.target.checked)}
        />{' '}
        {props.label}
      </label>
      <p className="hint" style={noteStyle}>
        {props.note}
      </p>
    </div>
  );
}
