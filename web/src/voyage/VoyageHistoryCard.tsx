// The "Voyage history" card of the Location page: starts and ends the voyage this computer
// records, lists the vehicle's voyages, opens one as a track on the map and deletes one.
import { useEffect, useState } from 'react';
import './voyage.css';
import { onUser } from '../core/auth';
import { NOT_SIGNED_IN } from '../core/docs';
import { getActiveVehicleId, getDevices, onActiveVehicleChange } from '../core/VehicleManager';
import { onWindowEvent } from '../core/windowEvents';
import { VesselMap } from '../map';
import { Badge, hasPositionSource, Row } from '../position';
import { TextField } from '../ui/FieldRow';
import { ActionRow, Modal } from '../ui/Modal';
import { deleteVoyage, listVoyages, loadTrack, type VoyageSummary } from './voyageDocs';
import { CLOUD_VOYAGES, endVoyage, startVoyage, type VoyageCloud } from './voyageRecorder';
import { readActiveVoyage, voyageStats, type VoyageFix } from './voyageState';
import {
  formatVoyageDistance,
  formatVoyageDuration,
  formatVoyageSpeed,
  formatVoyageTime,
} from './voyageTexts';

export const CARD_REFRESH_MS = 30_000;
export const RECORDING_NOTE =
  'Recording on this device while the app is open. A vessel whose only uplink is its router agent reports position to the cloud, but the app is what writes the track — so a closed app is a gap in the line.';
export const INTRO_TEXT =
  'Record this passage as a track you can come back to. Positions are taken from the same GPS feed the map and the anchor alarm use.';
export const NO_SOURCE_TEXT =
  'Needs a live position feed. Add a GPS / Location source (router GPS, NMEA, or this phone) in Settings → Devices, then start a voyage from here.';
export const NONE_TEXT = 'No voyages recorded yet.';
export const ONE_FIX_TEXT = 'Only one fix was recorded — not enough for a track.';
export const DELETE_QUESTION = 'Delete this voyage and its track? This cannot be undone.';
const LOAD_FAILED = 'Could not load voyages.';
const TRACK_FAILED = 'Could not load that track.';
const DELETE_FAILED = 'Could not delete that voyage.';
const TRACK_ZOOM = 12;

/** Where the card reads and deletes voyages; tests hand in their own. */
export interface VoyageStore {
  listVoyages: (vid: string) => Promise<VoyageSummary[]>;
  loadTrack: (vid: string, id: string) => Promise<VoyageFix[]>;
  deleteVoyage: (vid: string, id: string) => Promise<void>;
}

const CLOUD_STORE: VoyageStore = { listVoyages, loadTrack, deleteVoyage };

export interface VoyageHistoryCardProps {
  cloud?: VoyageCloud;
  store?: VoyageStore;
}

/** The time the card renders at: renewed on every voyage or settings change and every 30 s. */
function useCardClock(): number {
  const [clock, setClock] = useState(() => ({ n: 0, now: Date.now() }));
  useEffect(() => {
    const refresh = () => setClock((c) => ({ n: c.n + 1, now: Date.now() }));
    const offVoyage = onWindowEvent('voyage_updated', refresh);
    const offSettings = onWindowEvent('settings_updated', refresh);
    const timer = setInterval(refresh, CARD_REFRESH_MS);
    return () => {
      offVoyage();
      offSettings();
      clearInterval(timer);
    };
  }, []);
  return clock.now;
}

function readDevices() {
  try {
    return getDevices();
  } catch {
    return [];
  }
}

const titleOf = (v: Pick<VoyageSummary, 'name' | 'startedAt'>) =>
  v.name !== '' ? v.name : formatVoyageTime(v.startedAt);

type Track = { id: string; fixes: VoyageFix[] | null; failed: boolean };

export function VoyageHistoryCard({
  cloud = CLOUD_VOYAGES,
  store = CLOUD_STORE,
}: VoyageHistoryCardProps) {
  const now = useCardClock();
  const active = readActiveVoyage();
  const [uid, setUid] = useState<string | null>(null);
  const [vid, setVid] = useState(getActiveVehicleId);
  const [loaded, setLoaded] = useState<{ vid: string; list: VoyageSummary[] } | null>(null);
  const [reloads, setReloads] = useState(0);
  const [error, setError] = useState<string | null>(null);
  const [name, setName] = useState('');
  const [ending, setEnding] = useState(false);
  const [track, setTrack] = useState<Track | null>(null);
  const [asking, setAsking] = useState<VoyageSummary | null>(null);
  const [deleting, setDeleting] = useState(false);

  useEffect(() => {
    const offUser = onUser((u) => setUid(u?.uid ?? null));
    const offVehicle = onActiveVehicleChange((_out, incoming) => setVid(incoming ?? ''));
    return () => {
      offUser();
      offVehicle();
    };
  }, []);

  const activeId = active?.id ?? null;
  useEffect(() => {
    if (!vid) return;
    let live = true;
    store.listVoyages(vid).then(
      (list) => {
        if (!live) return;
        setLoaded({ vid, list });
        setError((e) => (e === LOAD_FAILED ? null : e));
      },
      (e: unknown) => {
        // Before the session is back there is nothing to read yet; the sign-in loads again.
        if (!live || (e instanceof Error && e.message === NOT_SIGNED_IN)) return;
        setError(LOAD_FAILED);
      },
    );
    return () => {
      live = false;
    };
  }, [store, vid, uid, activeId, reloads]);

  const start = async () => {
    setError(null);
    const failure = await startVoyage(name, cloud);
    setName('');
    if (failure) setError(failure);
    setReloads((n) => n + 1);
  };

  const end = async () => {
    setError(null);
    setEnding(true);
    const failure = await endVoyage(cloud);
    setEnding(false);
    if (failure) setError(failure);
    setReloads((n) => n + 1);
  };

  const open = (v: VoyageSummary) => {
    if (track?.id === v.id) {
      setTrack(null);
      return;
    }
    setTrack({ id: v.id, fixes: null, failed: false });
    store.loadTrack(vid, v.id).then(
      (fixes) => setTrack((t) => (t?.id === v.id ? { ...t, fixes } : t)),
      () => setTrack((t) => (t?.id === v.id ? { ...t, failed: true } : t)),
    );
  };

  const confirmDelete = async () => {
    if (!asking) return;
    setDeleting(true);
    try {
      await store.deleteVoyage(vid, asking.id);
      if (track?.id === asking.id) setTrack(null);
      setError(null);
    } catch {
      setError(DELETE_FAILED);
    }
    setDeleting(false);
    setAsking(null);
    setReloads((n) => n + 1);
  };

  let body;
  if (active) {
    body = (
      <>
        <Row label="Started">{formatVoyageTime(active.startedAt)}</Row>
        <Row label="Fixes recorded">{active.priorFixCount + active.chunkFixes.length}</Row>
        <Row label="Elapsed">{formatVoyageDuration(now - active.startedAt)}</Row>
        <p className="hint">{RECORDING_NOTE}</p>
        <button type="button" className="btn-secondary" disabled={ending} onClick={end}>
          {ending ? 'Finishing…' : 'End voyage'}
        </button>
      </>
    );
  } else if (hasPositionSource(readDevices())) {
    body = (
      <>
        <p className="hint">{INTRO_TEXT}</p>
        <TextField label="Name" placeholder="Optional" value={name} onValue={setName} />
        <button type="button" className="btn-primary" onClick={start}>
          Start voyage
        </button>
      </>
    );
  } else {
    body = <p className="hint">{NO_SOURCE_TEXT}</p>;
  }

  // Null until the vehicle's list has come.
  const voyages = !vid ? [] : loaded?.vid === vid ? loaded.list : null;
  const list = voyages ?? [];
  return (
    <section className="glass-card stack" aria-label="Voyage history">
      <h3>
        Voyage history{' '}
        {active ? <Badge tone="success">Recording</Badge> : <Badge tone="offline">Off</Badge>}
      </h3>
      {error ? <p className="warning">{`⚠️ ${error}`}</p> : null}
      {body}
      {voyages !== null && list.length === 0 && !active ? (
        <p className="hint">{NONE_TEXT}</p>
      ) : null}
      {list.length > 0 ? (
        <ul className="stack voyage-list">
          {list.map((v) => (
            <li key={v.id} data-voyage={v.id}>
              <div className="row">
                <button type="button" className="btn-secondary" onClick={() => open(v)}>
                  {titleOf(v)}
                </button>
                <span className="hint">
                  {v.endedAt === null
                    ? 'in progress'
                    : `${formatVoyageDistance(v.distanceM)} · ${formatVoyageDuration(v.endedAt - v.startedAt)}`}
                </span>
                {v.id === activeId ? null : (
                  <button
                    type="button"
                    className="btn-secondary"
                    aria-label={`Delete voyage ${titleOf(v)}`}
                    onClick={() => setAsking(v)}
                  >
                    🗑
                  </button>
                )}
              </div>
              {track?.id === v.id ? <OpenedTrack voyage={v} track={track} /> : null}
            </li>
          ))}
        </ul>
      ) : null}
      {asking ? (
        <Modal
          title={`Delete voyage ${titleOf(asking)}`}
          actions={
            <ActionRow
              onCancel={() => setAsking(null)}
              cancelDisabled={deleting}
              confirm={{
                label: 'Delete',
                onClick: confirmDelete,
                disabled: deleting,
                danger: true,
              }}
            />
          }
        >
          <p>{DELETE_QUESTION}</p>
        </Modal>
      ) : null}
    </section>
  );
}

function OpenedTrack({ voyage, track }: { voyage: VoyageSummary; track: Track }) {
  if (track.failed) return <p className="warning">{`⚠️ ${TRACK_FAILED}`}</p>;
  if (track.fixes === null) return <p className="hint">Loading the track…</p>;
  const fixes = track.fixes;
  const stats = voyageStats(fixes);
  const middle = fixes[Math.floor(fixes.length / 2)];
  return (
    <div className="stack">
      {fixes.length >= 2 && middle ? (
        <VesselMap
          lat={middle.lat}
          lon={middle.lon}
          zoom={TRACK_ZOOM}
          aspect="4 / 3"
          showVessel={false}
          track={fixes}
        />
      ) : fixes.length === 1 ? (
        <p className="hint">{ONE_FIX_TEXT}</p>
      ) : null}
      <Row label="Distance">{formatVoyageDistance(stats.distanceM)}</Row>
      <Row label="Duration">{formatVoyageDuration(stats.durationMs)}</Row>
      <Row label="Average speed">{formatVoyageSpeed(stats.avgSpeedMps)}</Row>
      <Row label="Top speed">{formatVoyageSpeed(stats.maxSpeedMps)}</Row>
      <Row label="Fixes">{stats.fixCount}</Row>
      <Row label="Started">{formatVoyageTime(voyage.startedAt)}</Row>
    </div>
  );
}
