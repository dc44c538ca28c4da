// The console's "🛜" "Internet source": using a marina or campground Wi-Fi for the internet
// instead of cellular — the uplink's state, the scan, joining, the band policy and the saved
// networks.
import { useState } from 'react';
import { ActionRow, Modal } from '../../ui/Modal';
import { StatusLine } from '../../ui/StatusLine';
import { WIFI_PASSWORD_LONG_TEXT } from '../wizard/wifiChanges';
import { RoleLine, need } from '../lanSection';
import { captureRouterBackup } from '../routerBackup';
import type {
  SavedUplink,
  UplinkJoin,
  UplinkNetwork,
  UplinkPolicy,
  UplinkStatus,
  WanStatus,
} from '../routerTypes';
import { bandLabel, signalLabel, sortUplinkScan, uplinkStatusView } from './consoleModel';
import type { ConsoleSectionProps } from './consoleSection';
import { RouterSection } from './RouterSection';

export const EMPTY_SCAN_TEXT =
  "No networks found. Marina Wi-Fi is often weak at the slip — scan again, or check the router's antennas.";
export const BAND_24_ADVICE =
  'This network is 2.4 GHz, the only band your sensors can use. Connecting to it puts the router on the marina’s channel and makes your sensors share airtime with all internet traffic — the bilge flood sensor is the one most likely to suffer. Prefer a 5 GHz network if there is one.';
export const UNKNOWN_BAND_TEXT = 'The router did not report which band this network uses.';
export const OPEN_NETWORK_TEXT =
  'This is an open network. Anything not already encrypted is visible to others on it, and many open marina networks need a sign-in page the router cannot complete on its own.';
export const BAND_5_NOTE =
  'If your phone is on the router’s 5 GHz network, it may drop for a moment while the uplink connects. Rejoin on the 2.4 GHz network if it does.';
export const SAVED_KEY_TEXT = "The router already has this network's password saved.";
export const CHANGED_RADIOS_TEXT =
  'Sent. The router changed radios, so this app may have lost its connection — reload in a moment to check.';
export const DISCONNECTED_TEXT =
  'Disconnected — the router is back on cellular or its wired connection.';
const LOCK_5G_ADVICE =
  'Your sensors can only use 2.4 GHz. Keeping the internet connection on 5 GHz leaves that band to them, instead of making them share it with all your internet traffic.';
const JOIN_WAIT_MS = 4000;
const KEY_MIN = 8;
const KEY_MAX = 63;

export const joinOutcome = (ssid: string, status: UplinkStatus) => {
  if (status.state === 'connected') {
    return {
      text: `Connected to ${ssid} — the router is using it for internet instead of cellular.`,
      ok: true,
    };
  }
  if (status.state === 'connecting')
    return { text: 'Still connecting — reload in a moment.', ok: true };
  return {
    text: `The router could not join ${ssid}. Check the password, or whether that network needs a sign-in page.`,
    ok: false,
  };
};

export interface UplinkSectionProps extends ConsoleSectionProps {
  wan: WanStatus | null;
}

async function orNull<T>(read: Promise<T>): Promise<T | null> {
  try {
    return await read;
  } catch {
    return null;
  }
}

export function UplinkSection(props: UplinkSectionProps) {
  const { router, driver, run, busy, onMessage, wait, gates, wan } = props;
  const [status, setStatus] = useState<UplinkStatus | null>(null);
  const [saved, setSaved] = useState<SavedUplink[]>([]);
  const [policy, setPolicy] = useState<UplinkPolicy | null>(null);
  const [scan, setScan] = useState<UplinkNetwork[] | null>(null);
  const [scanning, setScanning] = useState(false);
  const [joining, setJoining] = useState<UplinkNetwork | null>(null);
  const [key, setKey] = useState('');
  const [remember, setRemember] = useState(true);

  const load = async () => {
    const read = await run(async (s) => ({
      status: await orNull(need(driver.readUplink)(s)),
      saved: driver.readSavedUplinks ? ((await orNull(driver.readSavedUplinks(s))) ?? []) : [],
      policy: driver.readUplinkPolicy ? await orNull(driver.readUplinkPolicy(s)) : null,
    }));
    if (!read) return;
    setStatus(read.status);
    setSaved(read.saved);
    setPolicy(read.policy);
    if (read.policy) captureRouterBackup(router, { uplinkPolicy: { ...read.policy } });
  };

  const doScan = async () => {
    setScanning(true);
    const found = await run((s) => need(driver.scanUplinks)(s));
    setScanning(false);
    if (found) setScan(sortUplinkScan(found));
  };

  const writePolicy = async (next: UplinkPolicy) => {
    const read = await run(async (s) => {
      await need(driver.writeUplinkPolicy)(s, next);
      return (await orNull(need(driver.readUplinkPolicy)(s))) ?? next;
    });
    if (!read) return;
    setPolicy(read);
    captureRouterBackup(router, { uplinkPolicy: { ...read } });
    onMessage({ text: 'Updated.', ok: true });
  };

  const needsKey = (n: UplinkNetwork) => n.secured && !n.saved;

  const join = async (n: UplinkNetwork) => {
    const request: UplinkJoin = { ssid: n.ssid, remember };
    if (needsKey(n)) request.key = key;
    if (n.bssid) request.bssid = n.bssid;
    setJoining(null);
    setKey('');
    const read = await run(async (s) => {
      await need(driver.joinUplink)(s, request);
      await wait(JOIN_WAIT_MS);
      try {
        const now = await need(driver.readUplink)(s);
        const list = driver.readSavedUplinks ? await driver.readSavedUplinks(s) : null;
        return { now, list };
      } catch {
        return { now: null, list: null };
      }
    });
    if (!read) return;
    if (!read.now) {
      onMessage({ text: CHANGED_RADIOS_TEXT, ok: true });
      return;
    }
    setStatus(read.now);
    if (read.list) setSaved(read.list);
    onMessage(joinOutcome(n.ssid, read.now));
  };

  const disconnect = async () => {
    const now = await run(async (s) => {
      await need(driver.disconnectUplink)(s);
      return { status: await orNull(need(driver.readUplink)(s)) };
    });
    if (!now) return;
    setStatus(now.status);
    onMessage({ text: DISCONNECTED_TEXT, ok: true });
  };

  const forget = async (ssid: string) => {
    const list = await run(async (s) => {
      await need(driver.forgetUplink)(s, ssid);
      return driver.readSavedUplinks ? await driver.readSavedUplinks(s) : [];
    });
    if (!list) return;
    setSaved(list);
    onMessage({ text: `Forgot ${ssid}.`, ok: true });
  };

  const view = uplinkStatusView(status);
  const connected = status?.state === 'connected';
  const summary = connected && status?.ssid ? status.ssid : wan?.wan === 'lte' ? 'cellular' : '';
  const may = gates.settings;

  return (
    <RouterSection
      icon="🛜"
      title="Internet source"
      summary={summary}
      onFirstOpen={() => void load()}
    >
      <p data-testid="uplink-status">
        <strong>{`${view.icon} ${view.title}`}</strong>
        {` — ${view.detail}`}
      </p>
      <div className="row">
        <button type="button" disabled={busy} onClick={() => void doScan()}>
          {scanning ? 'Scanning…' : '🔍 Scan for networks'}
        </button>
        {connected && (
          <button type="button" disabled={busy || !may} onClick={() => void disconnect()}>
            Disconnect
          </button>
        )}
        <button type="button" disabled={busy} onClick={() => void load()}>
          Reload
        </button>
      </div>
      {policy && (
        <div className="stack">
          <label>
            <input
              type="checkbox"
              checked={policy.lockBand === '5g'}
              disabled={busy || !may}
              onChange={(e) =>
                void writePolicy({ ...policy, lockBand: e.target.checked ? '5g' : '' })
              }
            />
            Use 5 GHz for the internet connection (recommended)
          </label>
          <p className="hint">{LOCK_5G_ADVICE}</p>
          <label>
            <input
              type="checkbox"
              checked={policy.auto}
              disabled={busy || !may}
              onChange={(e) => void writePolicy({ ...policy, auto: e.target.checked })}
            />
            Reconnect to other saved networks automatically
          </label>
        </div>
      )}
      {scan && scan.length === 0 && <p className="hint">{EMPTY_SCAN_TEXT}</p>}
      {scan && scan.length > 0 && !scan.some((n) => n.band === '5g') && (
        <p className="warning">{`⚠️ Nothing here is on 5 GHz. ${BAND_24_ADVICE}`}</p>
      )}
      {scan && scan.length > 0 && (
        <ul className="stack" data-testid="uplink-scan">
          {scan.map((n) => {
            const cls = signalLabel(n.signal);
            const joined = connected && status?.ssid === n.ssid;
            return (
              <li key={`${n.band}:${n.ssid}`} data-ssid={n.ssid} className="row">
                <span>{`${n.secured ? '🔒' : '🔓'} ${n.ssid}`}</span>
                <span className="status-chip">{bandLabel(n.band)}</span>
                {cls && <span className="status-chip">{`${cls} ${n.signal} dBm`}</span>}
                {n.saved && <span className="status-chip">saved</span>}
                {joined ? (
                  <span className="status-chip">connected</span>
                ) : (
                  <button
                    type="button"
                    disabled={busy || !may}
                    onClick={() => {
                      setKey('');
                      setRemember(true);
                      setJoining(n);
                    }}
                  >
                    Connect…
                  </button>
                )}
              </li>
            );
          })}
        </ul>
      )}
      {saved.length > 0 && (
        <div className="stack">
          <p className="hint">Saved networks — the router rejoins these on its own.</p>
          <ul>
            {saved.map((s) => (
              <li key={s.ssid} className="row" data-saved={s.ssid}>
                <span>{s.ssid}</span>
                <button type="button" disabled={busy || !may} onClick={() => void forget(s.ssid)}>
                  Forget
                </button>
              </li>
            ))}
          </ul>
        </div>
      )}
      <RoleLine allowed={may} />
      {joining && (
        <Modal
          title={`Connect to ${joining.ssid}`}
          actions={
            <ActionRow
              onCancel={() => setJoining(null)}
              confirm={{
                label: `Connect to ${joining.ssid}`,
                disabled:
                  busy || (needsKey(joining) && (key.length < KEY_MIN || key.length > KEY_MAX)),
                onClick: () => void join(joining),
              }}
            />
          }
        >
          {joining.band === '2g' && <p>{BAND_24_ADVICE}</p>}
          {joining.band === '' && <p>{UNKNOWN_BAND_TEXT}</p>}
          {!joining.secured && <p>{OPEN_NETWORK_TEXT}</p>}
          {joining.band === '5g' && <p>{BAND_5_NOTE}</p>}
          {needsKey(joining) && (
            <label>
              Wi-Fi password
              <input
                type="password"
                autoComplete="off"
                placeholder={`Password for ${joining.ssid}`}
                value={key}
                onChange={(e) => setKey(e.target.value)}
              />
            </label>
          )}
          {needsKey(joining) && key.length > KEY_MAX && (
            <StatusLine>{WIFI_PASSWORD_LONG_TEXT}</StatusLine>
          )}
          {joining.secured && joining.saved && <p>{SAVED_KEY_TEXT}</p>}
          <label>
            <input
              type="checkbox"
              checked={remember}
              onChange={(e) => setRemember(e.target.checked)}
            />
            Remember this network so it reconnects next time you're here
          </label>
        </Modal>
      )}
    </RouterSection>
  );
}
