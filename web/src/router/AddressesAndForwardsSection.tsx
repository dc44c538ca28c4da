// Inside the router console's "🌐" "Network": the fixed addresses (DHCP reservations) and the
// port forwards. Both are read together, captured into the configuration backup, and read again
// after every change.
import { useState } from 'react';
import { FieldRow, TextField } from '../ui/FieldRow';
import { StatusLine } from '../ui/StatusLine';
import { isMacAddress, MAC_PROBLEM_TEXT, portForwardProblem } from './lanModel';
import {
  need,
  offers,
  Question,
  RoleLine,
  useSectionBusy,
  type LanSectionProps,
} from './lanSection';
import { captureRouterBackup, type RouterBackupFields } from './routerBackup';
import type { RouterSession } from './routerDrivers';
import type { PortForward, Reservation } from './routerTypes';

export const ADDRESSES_INTRO_TEXT = 'Fixed addresses and internet access to a device.';
export const NO_RESERVATIONS_TEXT = 'None set.';
export const NO_FORWARDS_TEXT = 'None — nothing on this vehicle is reachable from the internet.';
const RESERVATIONS_NOTE =
  "Keeps a device on the same address after a reboot or power cut — worth doing for any sensor you've saved by IP.";
const FORWARDS_WARNING =
  '⚠️ Each rule opens a way in from the internet to one device. Only add one you actually need, and prefer a device that requires a password.';

export const PROTOCOLS = [
  { label: 'TCP', value: 'tcp' },
  { label: 'UDP', value: 'udp' },
  { label: 'Both', value: 'tcp,udp' },
] as const;

interface Lists {
  reservations: Reservation[];
  portForwards: PortForward[];
}

/** The lists as the backup keeps them; a list that was not read stays out. */
function backupOf(
  reservations: Reservation[] | undefined,
  portForwards: PortForward[] | undefined,
): RouterBackupFields {
  const fields: RouterBackupFields = {};
  if (reservations) fields.reservations = reservations.map((r) => ({ ...r }));
  if (portForwards) fields.portForwards = portForwards.map((f) => ({ ...f }));
  return fields;
}

interface Opening {
  proto: string;
  port: string;
  ip: string;
}

export function AddressesAndForwardsSection({
  router,
  driver,
  run,
  onMessage,
  canChange,
}: LanSectionProps) {
  const [lists, setLists] = useState<Lists | null>(null);
  const [mac, setMac] = useState('');
  const [ip, setIp] = useState('');
  const [name, setName] = useState('');
  const [proto, setProto] = useState<string>('tcp');
  const [port, setPort] = useState('');
  const [destIp, setDestIp] = useState('');
  const [problem, setProblem] = useState('');
  const [opening, setOpening] = useState<Opening | null>(null);
  const { busy, start, label, mounted } = useSectionBusy();
  const hasReservations = offers(driver, 'dhcpReservations', 'readReservations');
  const hasForwards = offers(driver, 'portForwarding', 'readPortForwards');

  // A list that could not be read is left out, so it never empties the backup's copy.
  const capture = (reservations?: Reservation[], portForwards?: PortForward[]) => {
    const fields = backupOf(reservations, portForwards);
    if (Object.keys(fields).length > 0) captureRouterBackup(router, fields);
  };

  // Both lists on one session; a list that cannot be read is undefined here.
  const readBoth = (s: RouterSession) =>
    Promise.all([
      hasReservations ? need(driver.readReservations)(s).catch(() => undefined) : [],
      hasForwards ? need(driver.readPortForwards)(s).catch(() => undefined) : [],
    ]);

  const load = () =>
    start('load', async () => {
      const read = await run(readBoth);
      if (!read || !mounted.current) return;
      const [reservations, portForwards] = read;
      setLists({ reservations: reservations ?? [], portForwards: portForwards ?? [] });
      capture(reservations, portForwards);
      onMessage({ text: 'Loaded from the router.', ok: true });
    });

  // After a change: a list that fails to read keeps what was shown.
  const reread = async (): Promise<boolean> => {
    const read = await run(readBoth);
    if (!read || !mounted.current) return false;
    const [reservations, portForwards] = read;
    setLists((was) => ({
      reservations: reservations ?? was?.reservations ?? [],
      portForwards: portForwards ?? was?.portForwards ?? [],
    }));
    capture(reservations, portForwards);
    return true;
  };

  const reload = () =>
    start('reload', async () => {
      if (await reread()) onMessage({ text: 'Loaded from the router.', ok: true });
    });

  const change = (key: string, operation: (s: RouterSession) => Promise<void>, done: string) =>
    start(key, async () => {
      const ok = await run(async (s) => {
        await operation(s);
        return true;
      });
      if (!ok) return;
      onMessage({ text: done, ok: true });
      await reread();
    });

  const addReservation = () => {
    if (!isMacAddress(mac)) {
      setProblem(MAC_PROBLEM_TEXT);
      return;
    }
    setProblem('');
    const entry: Reservation = { mac: mac.trim(), ip: ip.trim() };
    if (name.trim()) entry.name = name.trim();
    void change(
      'add-reservation',
      (s) => need(driver.addReservation)(s, entry),
      'Fixed address added.',
    ).then(() => {
      if (!mounted.current) return;
      setMac('');
      setIp('');
      setName('');
    });
  };

  const askForward = () => {
    const found = portForwardProblem({ destIp, srcPort: port });
    if (found) {
      setProblem(found);
      return;
    }
    setProblem('');
    setOpening({ proto, port: port.trim(), ip: destIp.trim() });
  };

  const openForward = (o: Opening) =>
    void change(
      'add-forward',
      (s) =>
        need(driver.addPortForward)(s, {
          proto: o.proto,
          srcPort: o.port,
          destIp: o.ip,
          enabled: true,
        }),
      'Port forward added.',
    ).then(() => {
      if (!mounted.current) return;
      setPort('');
      setDestIp('');
    });

  if (!hasReservations && !hasForwards) return null;
  const locked = busy !== null;
  const changeLocked = locked || !canChange;

  if (!lists) {
    return (
      <div className="stack">
        <p className="hint">{ADDRESSES_INTRO_TEXT}</p>
        <div className="row">
          <button type="button" disabled={locked} onClick={() => void load()}>
            {label('load', 'Load')}
          </button>
        </div>
      </div>
    );
  }

  return (
    <div className="stack">
      {hasReservations && (
        <div className="stack">
          <strong>Fixed addresses</strong>
          <p className="hint">{RESERVATIONS_NOTE}</p>
          {lists.reservations.length === 0 ? (
            <p className="hint">{NO_RESERVATIONS_TEXT}</p>
          ) : (
            <ul>
              {lists.reservations.map((r) => (
                <li key={`${r.mac}|${r.ip}`} className="row" data-reservation={r.mac}>
                  <span>{r.ip}</span>
                  <span>{r.name || r.mac}</span>
                  <button
                    type="button"
                    disabled={changeLocked}
                    onClick={() =>
                      void change(
                        `remove-reservation:${r.mac}`,
                        (s) => need(driver.removeReservation)(s, r.mac),
                        'Fixed address removed.',
                      )
                    }
                  >
                    {label(`remove-reservation:${r.mac}`, 'Remove')}
                  </button>
                </li>
              ))}
            </ul>
          )}
          <div className="row">
            <TextField label="MAC address" value={mac} onValue={setMac} />
            <TextField label="IP address" value={ip} onValue={setIp} />
            <TextField label="Name (optional)" value={name} onValue={setName} />
            <button
              type="button"
              disabled={changeLocked || !mac.trim() || !ip.trim()}
              onClick={addReservation}
            >
              {label('add-reservation', 'Add')}
            </button>
          </div>
        </div>
      )}
      {hasForwards && (
        <div className="stack">
          <strong>Internet access to a device (port forwarding)</strong>
          <p className="warning">{FORWARDS_WARNING}</p>
          {lists.portForwards.length === 0 ? (
            <p className="hint">{NO_FORWARDS_TEXT}</p>
          ) : (
            <ul>
              {lists.portForwards.map((f, i) => (
                <li key={f.id ?? `i${i}`} className="row" data-forward={f.id ?? ''}>
                  <span>{`${f.proto || 'tcp'} ${f.srcPort ?? ''}`}</span>
                  <span>{`→ ${f.destIp}` + (f.destPort ? `:${f.destPort}` : '')}</span>
                  {!f.enabled && <span className="offline">(off)</span>}
                  {f.id !== undefined && (
                    <button
                      type="button"
                      disabled={changeLocked}
                      onClick={() =>
                        void change(
                          `remove-forward:${f.id}`,
                          (s) => need(driver.removePortForward)(s, f.id as string | number),
                          'Port forward removed.',
                        )
                      }
                    >
                      {label(`remove-forward:${f.id}`, 'Remove')}
                    </button>
                  )}
                </li>
              ))}
            </ul>
          )}
          <div className="row">
            <FieldRow label="Protocol">
              {(id) => (
                <select
                  id={id}
                  className="form-input"
                  value={proto}
                  onChange={(e) => setProto(e.target.value)}
                >
                  {PROTOCOLS.map((p) => (
                    <option key={p.value} value={p.value}>
                      {p.label}
                    </option>
                  ))}
                </select>
              )}
            </FieldRow>
            <TextField label="port" value={port} onValue={setPort} />
            <TextField label="device IP" value={destIp} onValue={setDestIp} />
            <button
              type="button"
              disabled={changeLocked || !port.trim() || !destIp.trim()}
              onClick={askForward}
            >
              {label('add-forward', 'Add…')}
            </button>
          </div>
        </div>
      )}
      {problem && <StatusLine tone="error">{problem}</StatusLine>}
      <RoleLine allowed={canChange} />
      <div className="row">
        <button type="button" disabled={locked} onClick={() => void reload()}>
          {label('reload', 'Reload from router')}
        </button>
      </div>
      {opening && (
        <Question
          title="Open a port"
          confirm="Yes, open it"
          onCancel={() => setOpening(null)}
          onConfirm={() => {
            const o = opening;
            setOpening(null);
            openForward(o);
          }}
        >
          <p>{`🛑 This makes ${opening.ip} reachable from the internet on port ${opening.port}. Anyone who finds it can try to connect.`}</p>
        </Question>
      )}
    </div>
  );
}
