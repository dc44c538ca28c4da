// The console's "📶" "Wi-Fi": each radio's channel, each network's on and hidden flags, name and
// password, every write read back after the radio restarted.
import { useState } from 'react';
import { StatusLine } from '../../ui/StatusLine';
import { ActionRow, Modal } from '../../ui/Modal';
import { RoleLine, need } from '../lanSection';
import { captureRouterBackup } from '../routerBackup';
import type { WifiChange, WifiNetwork, WifiRadio } from '../routerTypes';
import { WIFI_PASSWORD_LONG_TEXT } from '../wizard/wifiChanges';
import { mayCutOff, WIFI_KEY_SHORT_TEXT, wifiChangeWords } from './consoleModel';
import type { ConsoleSectionProps } from './consoleSection';
import { RouterSection } from './RouterSection';

export const WIFI_LOADED_TEXT = 'Wi-Fi loaded from the router.';
export const WIFI_UPDATED_TEXT = 'Wi-Fi updated.';
export const WIFI_CUT_OFF_TEXT =
  'Sent. The Wi-Fi restarted, so this app may have lost its connection — rejoin the network and reload.';
export const WIFI_NO_READ_BACK_TEXT =
  'Sent, but the router did not answer the read-back; reload in a moment to confirm.';
const WIFI_WAIT_MS = 2000;
const KEY_MIN = 8;
const KEY_MAX = 63;

interface Edit {
  ssid: string;
  key: string;
}

/** The key's problem, if one was typed: too short, or too long for a passphrase. */
function keyProblem(key: string): string | null {
  if (key === '') return null;
  if (key.length < KEY_MIN) return WIFI_KEY_SHORT_TEXT;
  return key.length > KEY_MAX ? WIFI_PASSWORD_LONG_TEXT : null;
}

export function WifiSection(props: ConsoleSectionProps) {
  const { router, driver, run, busy, onMessage, wait, gates } = props;
  const [radios, setRadios] = useState<WifiRadio[] | null>(null);
  const [edits, setEdits] = useState<Record<string, Edit>>({});
  const [asking, setAsking] = useState<WifiNetwork | null>(null);

  const keep = (read: WifiRadio[]) => {
    setRadios(read);
    captureRouterBackup(router, {
      wifi: read.map((r) => ({ ...r, networks: r.networks.map((n) => ({ ...n })) })),
    });
  };

  const load = async () => {
    const read = await run((s) => need(driver.readWifi)(s));
    if (!read) return;
    keep(read);
    onMessage({ text: WIFI_LOADED_TEXT, ok: true });
  };

  const write = async (change: WifiChange, guest: boolean) => {
    const read = await run(async (s) => {
      await need(driver.writeWifi)(s, change);
      await wait(WIFI_WAIT_MS);
      try {
        return { radios: await need(driver.readWifi)(s) };
      } catch {
        return { radios: null };
      }
    });
    if (!read) return false;
    if (read.radios) {
      keep(read.radios);
      onMessage({ text: WIFI_UPDATED_TEXT, ok: true });
    } else if (mayCutOff(change, guest)) {
      onMessage({ text: WIFI_CUT_OFF_TEXT, ok: true });
    } else {
      onMessage({ text: WIFI_NO_READ_BACK_TEXT, ok: false });
    }
    return true;
  };

  const editOf = (n: WifiNetwork): Edit => edits[n.iface] ?? { ssid: n.ssid, key: '' };
  const setEdit = (n: WifiNetwork, patch: Partial<Edit>) =>
    setEdits((all) => ({ ...all, [n.iface]: { ...editOf(n), ...patch } }));
  const changeOf = (n: WifiNetwork): WifiChange => {
    const e = editOf(n);
    const change: WifiChange = { iface: n.iface };
    if (e.ssid !== n.ssid) change.ssid = e.ssid;
    if (e.key !== '') change.key = e.key;
    return change;
  };

  const applyNames = async (n: WifiNetwork) => {
    const change = changeOf(n);
    setAsking(null);
    if (await write(change, n.guest === true)) {
      setEdits((all) => Object.fromEntries(Object.entries(all).filter(([k]) => k !== n.iface)));
    }
  };

  const firstName = radios?.[0]?.networks[0]?.ssid ?? '';

  return (
    <RouterSection icon="📶" title="Wi-Fi" summary={firstName} onFirstOpen={() => void load()}>
      {!radios ? (
        <div className="row">
          <p className="hint">Network names, passwords, guest Wi-Fi and channel.</p>
          <button type="button" disabled={busy} onClick={() => void load()}>
            Load current
          </button>
        </div>
      ) : (
        <div className="stack">
          {radios.map((radio) => (
            <div key={radio.device} className="stack" data-radio={radio.device}>
              <strong>{`${radio.band || radio.device} band`}</strong>
              {radio.channels.length > 0 && (
                <label>
                  Channel
                  <select
                    value={radio.channel ?? 0}
                    disabled={busy || !gates.settings}
                    onChange={(e) =>
                      void write({ device: radio.device, channel: Number(e.target.value) }, false)
                    }
                  >
                    <option value={0}>Auto</option>
                    {radio.channels.map((c) => (
                      <option key={c} value={c}>
                        {c}
                      </option>
                    ))}
                  </select>
                </label>
              )}
              {radio.networks.length === 0 && <p className="hint">No networks on this band.</p>}
              {radio.networks.map((n) => {
                const e = editOf(n);
                const problem = keyProblem(e.key);
                const guest = n.guest === true;
                const pending = e.ssid !== n.ssid || e.key !== '';
                return (
                  <div key={n.iface} className="stack" data-iface={n.iface}>
                    <span>{guest ? 'Guest network' : 'Main network'}</span>
                    <div className="row">
                      <label>
                        <input
                          type="checkbox"
                          checked={n.enabled}
                          disabled={busy || !gates.settings}
                          onChange={(ev) =>
                            void write({ iface: n.iface, enabled: ev.target.checked }, guest)
                          }
                        />
                        On
                      </label>
                      <label>
                        <input
                          type="checkbox"
                          checked={n.hidden === true}
                          disabled={busy || !gates.settings}
                          onChange={(ev) =>
                            void write({ iface: n.iface, hidden: ev.target.checked }, guest)
                          }
                        />
                        Hidden
                      </label>
                    </div>
                    <input
                      aria-label={`Network name of ${n.iface}`}
                      placeholder="Network name"
                      value={e.ssid}
                      disabled={!gates.wifiName}
                      onChange={(ev) => setEdit(n, { ssid: ev.target.value })}
                    />
                    <input
                      type="password"
                      autoComplete="new-password"
                      aria-label={`New password of ${n.iface}`}
                      placeholder="New password (leave blank)"
                      value={e.key}
                      disabled={!gates.wifiName}
                      onChange={(ev) => setEdit(n, { key: ev.target.value })}
                    />
                    {problem && <StatusLine>{problem}</StatusLine>}
                    {pending && (
                      <button
                        type="button"
                        disabled={busy || !gates.wifiName}
                        onClick={() => setAsking(n)}
                      >
                        Apply…
                      </button>
                    )}
                  </div>
                );
              })}
            </div>
          ))}
          <RoleLine allowed={gates.settings && gates.wifiName} />
          <div className="row">
            <button type="button" disabled={busy} onClick={() => void load()}>
              Reload from router
            </button>
          </div>
        </div>
      )}
      {asking && (
        <Modal
          title="Change this network"
          actions={
            <ActionRow
              onCancel={() => setAsking(null)}
              confirm={{
                label: 'Yes, apply',
                danger: true,
                disabled: busy || keyProblem(editOf(asking).key) !== null,
                onClick: () => void applyNames(asking),
              }}
            />
          }
        >
          <p>
            {`⚠️ Changing this network's ${wifiChangeWords(changeOf(asking))} disconnects everything using it` +
              (asking.guest ? '' : ' — including this app, if you are on this Wi-Fi') +
              '. You may need to rejoin.'}
          </p>
        </Modal>
      )}
    </RouterSection>
  );
}
