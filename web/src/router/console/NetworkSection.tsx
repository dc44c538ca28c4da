// The console's "🌐" "Network": the router's address, netmask and DHCP pool, the move to a new
// range with the saved devices it strands, and the fixed addresses and port forwards under it.
import { useState } from 'react';
import { patchDevice } from '../../devices';
import { StatusLine } from '../../ui/StatusLine';
import { ActionRow, Modal } from '../../ui/Modal';
import { AddressesAndForwardsSection } from '../AddressesAndForwardsSection';
import { RoleLine, need, offers } from '../lanSection';
import { captureRouterBackup } from '../routerBackup';
import type { LanConfig, LanListEntry } from '../routerTypes';
import { LAN_INVALID_TEXT, lanChanged, lanIsValid, strandedDevices } from './consoleModel';
import type { ConsoleSectionProps } from './consoleSection';
import { BusyFieldset } from './BusyFieldset';
import { RouterSection } from './RouterSection';

export const LAN_LOADED_TEXT = 'Network settings loaded from the router.';
export const lanMovedText = (ip: string) =>
  `LAN change sent. The router is moving to ${ip} — your device will get a new address from it shortly (rejoin its network if needed), then reload to verify.`;

export function NetworkSection(props: ConsoleSectionProps) {
  const { router, devices, setDevices, driver, run, busy, onMessage, gates } = props;
  const [loaded, setLoaded] = useState<LanConfig | null>(null);
  const [edited, setEdited] = useState<LanConfig>({ ip: '', netmask: '' });
  const [list, setList] = useState<LanListEntry[]>([]);
  const [mode, setMode] = useState('');
  const [asking, setAsking] = useState(false);

  const load = async () => {
    const read = await run(async (s) => {
      const lans = driver.readLanList ? await driver.readLanList(s) : [];
      const lan = await need(driver.readLan)(s);
      let netMode = '';
      if (driver.readNetMode) {
        try {
          netMode = await driver.readNetMode(s);
        } catch {
          netMode = '';
        }
      }
      return { lans, lan, netMode };
    });
    if (!read) return;
    setList(read.lans);
    setLoaded(read.lan);
    setEdited(read.lan);
    setMode(read.netMode);
    captureRouterBackup(router, { lan: { ...read.lan } });
    onMessage({ text: LAN_LOADED_TEXT, ok: true });
  };

  const apply = async () => {
    const next = { ...edited };
    const done = await run(async (s) => {
      await need(driver.writeLan)(s, next);
      return true;
    });
    setAsking(false);
    if (!done) return;
    patchDevice(setDevices, router.id, { netHost: next.ip.trim() });
    setLoaded(null);
    onMessage({ text: lanMovedText(next.ip.trim()), ok: true });
  };

  const set = (patch: Partial<LanConfig>) => setEdited((e) => ({ ...e, ...patch }));
  const valid = lanIsValid(edited);
  const changed = loaded !== null && lanChanged(loaded, edited);
  const stranded = loaded ? strandedDevices(devices, router.id, loaded, edited) : [];
  const field = (label: string, key: keyof LanConfig) => (
    <label>
      {label}
      <input
        value={edited[key] ?? ''}
        disabled={!gates.lan}
        onChange={(e) => set({ [key]: e.target.value })}
      />
    </label>
  );

  return (
    <RouterSection
      icon="🌐"
      title="Network"
      summary={loaded?.ip ?? ''}
      onFirstOpen={() => void load()}
    >
      <div className="row">
        <p className="hint">Router address, DHCP pool and guest network.</p>
        <button type="button" disabled={busy} onClick={() => void load()}>
          Reload
        </button>
      </div>
      {loaded && (
        <div className="stack">
          {mode !== '' && <p>{`Router mode: ${mode}`}</p>}
          {list.length > 1 && (
            <p>{'Interfaces: ' + list.map((l) => `${l.iface} ${l.ip}`).join(' · ')}</p>
          )}
          {field('Router IP', 'ip')}
          {field('Netmask', 'netmask')}
          <div className="row">
            {field('DHCP pool start', 'dhcpStart')}
            <span>–</span>
            {field('DHCP pool end', 'dhcpEnd')}
          </div>
          {changed && !valid && <StatusLine>{LAN_INVALID_TEXT}</StatusLine>}
          <div className="row">
            <button
              type="button"
              disabled={busy || !gates.lan || !changed || !valid}
              onClick={() => setAsking(true)}
            >
              Apply LAN change…
            </button>
          </div>
          <RoleLine allowed={gates.lan} />
        </div>
      )}
      {(offers(driver, 'dhcpReservations', 'readReservations') ||
        offers(driver, 'portForwarding', 'readPortForwards')) && (
        <BusyFieldset busy={busy}>
          <AddressesAndForwardsSection
            router={router}
            devices={devices}
            driver={driver}
            run={run}
            onMessage={onMessage}
            canChange={gates.lan}
          />
        </BusyFieldset>
      )}
      {asking && (
        <Modal
          title="Change the router's LAN address"
          actions={
            <ActionRow
              onCancel={() => setAsking(false)}
              cancelDisabled={busy}
              confirm={{
                label: `Yes, move to ${edited.ip.trim()}`,
                danger: true,
                disabled: busy || !valid,
                onClick: () => void apply(),
              }}
            />
          }
        >
          <p>
            {"🛑 Changing the router's LAN address "}
            <strong>disconnects every device on its network</strong>
            {" until they rejoin at the new range — including this app's connection to it."}
          </p>
          {stranded.length > 0 && (
            <>
              <p>These saved devices will need their addresses updated afterwards:</p>
              <ul>
                {stranded.map((d) => (
                  <li key={d.id}>{`${d.name} — ${d.address}`}</li>
                ))}
              </ul>
            </>
          )}
        </Modal>
      )}
    </RouterSection>
  );
}
