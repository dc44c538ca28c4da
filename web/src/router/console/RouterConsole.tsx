// The router's panel in the device list: status, password, and section by section what the
// router's driver offers. Every action signs in anew through the driver, one at a time; nothing
// is read until a section is opened or a button pressed.
import { useCallback, useEffect, useRef, useState, type ComponentType } from 'react';
import { CloudReportingCard } from '../../agent';
import { hasPermission } from '../../core/configSync';
import { useMyRole } from '../../core/useMyRole';
import {
  getRouterCredentials,
  isAuthFailure,
  saveRouterCredentials,
  type RouterCredentials,
} from '../../core/vehicleSecretsClient';
import type { DeviceRecord } from '../../core/VehicleManager';
import type { SetDevices } from '../../devices';
import { ActionRow, Modal } from '../../ui/Modal';
import { ConnectedDevicesSection, connectedSummary } from '../ConnectedDevicesSection';
import { offers, RoleLine, type RouterMessage, type RouterRun } from '../lanSection';
import { RouterSecuritySection } from '../lockdown/RouterSecuritySection';
import { gpsHealthView } from '../routerAdvice';
import { readRouterBackup } from '../routerBackup';
import { RouterBackupSection, routerBackupSectionSummary } from '../RouterBackupSection';
import { useRouterBackupSync } from '../useRouterBackupSync';
import {
  PASSWORD_REFUSED_TEXT,
  PASSWORD_SAVED_TEXT,
  RouterPasswordPrompt,
} from '../RouterPasswordPrompt';
import { getRouterDriver, type RouterDriver } from '../routerDrivers';
import { simAdvice, wanLabel } from '../routerStatus';
import type {
  FirmwareCheck,
  GpsHealth,
  ModemStatus,
  RouterClient,
  WanStatus,
} from '../routerTypes';
import { RouterUpkeepSection, upkeepSummary } from '../RouterUpkeepSection';
import { BusyFieldset } from './BusyFieldset';
import { CellularSection } from './CellularSection';
import { useConsoleTimers, type ConsoleGates, type ConsoleSectionProps } from './consoleSection';
import { NetworkSection } from './NetworkSection';
import { RouterSection } from './RouterSection';
import { failureText, routerDeviceOf, withRouterSession } from './routerSession';
import { UplinkSection } from './UplinkSection';
import { WifiSection } from './WifiSection';

export const UNSUPPORTED_TEXT = "This router brand isn't supported yet.";
export const STATUS_UPDATED_TEXT = 'Status updated.';

type Restart = 'router' | 'modem';
const RESTARTS: Readonly<
  Record<Restart, { question: string; confirm: string; done: string; title: string }>
> = {
  router: {
    title: 'Reboot router',
    question: '⚠️ Rebooting the router takes the whole vehicle network down for a minute or two.',
    confirm: 'Yes, reboot',
    done: 'Rebooting — the router will be back in a minute or two.',
  },
  modem: {
    title: 'Restart modem',
    question: '⚠️ Restarting the modem drops cellular for ~30 seconds (Wi-Fi and LAN stay up).',
    confirm: 'Yes, restart modem',
    done: 'Modem restarting — cellular drops for ~30 seconds.',
  },
};

/** What the position card gets: the console's section props, and its password prompt. */
export type PositionCardProps = ConsoleSectionProps & {
  device: DeviceRecord;
  openPrompt: () => void;
};

export interface RouterConsoleSlots {
  /** The router's position card; the console shows nothing in its place until one is set. */
  positionCard?: ComponentType<PositionCardProps>;
}

/** What other features put into the console. */
export const routerConsoleSlots: RouterConsoleSlots = {};

export interface RouterConsoleProps {
  device: DeviceRecord;
  /** The vehicle's device records; the router's own record among them. */
  devices?: readonly DeviceRecord[];
  setDevices: SetDevices;
}

/**
 * The credentials a verified password is stored as: `root` on GL.iNet; on the other vendors
 * the user name already stored for this router, else none (the driver's default applies).
 */
export function promptCredentials(
  vendor: unknown,
  stored: RouterCredentials,
  password: string,
): RouterCredentials & { password: string } {
  if (vendor === 'glinet') return { username: 'root', password };
  return typeof stored.username === 'string' && stored.username !== ''
    ? { username: stored.username, password }
    : { password };
}

export function RouterConsole(props: RouterConsoleProps) {
  const driver = getRouterDriver(
    typeof props.device.netVendor === 'string' ? props.device.netVendor : undefined,
  );
  if (!driver) return <p className="hint">{UNSUPPORTED_TEXT}</p>;
  return <DriverConsole key={props.device.id} {...props} driver={driver} />;
}

function DriverConsole({
  device: router,
  devices = [router],
  setDevices,
  driver,
}: RouterConsoleProps & { driver: RouterDriver }) {
  const myRole = useMyRole();
  const gates: ConsoleGates = {
    settings: hasPermission(myRole, 'change_settings'),
    lan: hasPermission(myRole, 'change_router_lan'),
    wifiName: hasPermission(myRole, 'change_wifi_ssid'),
  };
  const [busy, setBusyState] = useState(false);
  const busyRef = useRef(false);
  const [message, setMessageState] = useState<RouterMessage | null>(null);
  const [prompting, setPrompting] = useState(false);
  const [typed, setTyped] = useState('');
  const [modem, setModem] = useState<ModemStatus | null>(null);
  const [wan, setWan] = useState<WanStatus | null>(null);
  const [gps, setGps] = useState<GpsHealth | null>(null);
  const [clients, setClients] = useState<RouterClient[] | null>(null);
  const [firmware, setFirmware] = useState<FirmwareCheck | null>(null);
  const [restart, setRestart] = useState<Restart | null>(null);
  const wait = useConsoleTimers(router.id);
  // The vehicle's backups from other computers arrive as the console opens; the view re-reads.
  const [backupsSynced, setBackupsSynced] = useState(0);
  useRouterBackupSync(router.id, () => setBackupsSynced((n) => n + 1));

  // Cleared when the console unmounts: a late answer then changes nothing.
  const alive = useRef({ live: true });
  useEffect(() => {
    const token = { live: true };
    alive.current = token;
    return () => {
      token.live = false;
    };
  }, []);

  const setBusy = useCallback((on: boolean) => {
    busyRef.current = on;
    setBusyState(on);
  }, []);
  const showMessage = useCallback((m: RouterMessage | null) => {
    if (alive.current.live) setMessageState(m);
  }, []);

  // Actions run one after another: a section opened while another loads waits its turn rather
  // than losing its first load.
  const queue = useRef<Promise<unknown>>(Promise.resolve());
  const run: RouterRun = useCallback(
    (operation) => {
      const token = alive.current;
      const next = queue.current.then(() =>
        withRouterSession(
          {
            router,
            driver,
            isBusy: () => busyRef.current,
            setBusy,
            setMessage: (m) => token.live && setMessageState(m),
            openPrompt: () => token.live && setPrompting(true),
            live: () => token.live,
          },
          operation,
        ),
      );
      queue.current = next.catch(() => undefined);
      return next;
    },
    [router, driver, setBusy],
  );

  const refreshStatus = async () => {
    const wantsGps =
      router.netProvidesGps === true && router.netGpsKind !== 'nmea' && !!driver.readGpsHealth;
    const read = await run(async (s) => {
      const m = typeof driver.readModem === 'function' ? await driver.readModem(s) : null;
      const w = await driver.readWan(s).catch(() => null);
      const g =
        wantsGps && driver.readGpsHealth ? await driver.readGpsHealth(s).catch(() => null) : null;
      return { m, w, g };
    });
    if (!read) return;
    setModem(read.m);
    setWan(read.w);
    setGps(read.g);
    showMessage({ text: STATUS_UPDATED_TEXT, ok: true });
  };

  const verifyPassword = async () => {
    if (busyRef.current || typed === '') return;
    const token = alive.current;
    setBusy(true);
    setMessageState(null);
    try {
      const creds = promptCredentials(
        router.netVendor,
        await getRouterCredentials(router.id),
        typed,
      );
      await driver.login(routerDeviceOf(router), creds);
      await saveRouterCredentials(router.id, creds);
      if (!token.live) return;
      setTyped('');
      setPrompting(false);
      setMessageState({ text: PASSWORD_SAVED_TEXT, ok: true });
    } catch (e) {
      if (!token.live) return;
      // A refused password reads the same whatever the vendor's wording; other failures (an
      // unreachable router) keep their own text.
      const text = failureText(e, PASSWORD_REFUSED_TEXT);
      const refused = text === PASSWORD_REFUSED_TEXT || isAuthFailure(text);
      setMessageState({ text: refused ? PASSWORD_REFUSED_TEXT : text, ok: false });
      if (refused) setPrompting(true);
    } finally {
      if (token.live) setBusy(false);
    }
  };

  const doRestart = async (which: Restart) => {
    setRestart(null);
    const done = await run(async (s) => {
      if (which === 'router') await driver.reboot?.(s);
      else await driver.rebootModem?.(s);
      return true;
    });
    if (done) showMessage({ text: RESTARTS[which].done, ok: true });
  };

  const section = {
    router,
    devices,
    setDevices,
    driver,
    run,
    busy,
    onMessage: showMessage,
    wait,
    gates,
  };
  const advice = modem ? simAdvice(modem) : null;
  const gpsView = gps ? gpsHealthView(gps) : null;
  const PositionCard = routerConsoleSlots.positionCard;
  const hasUpkeep =
    offers(driver, 'adminPassword', 'setAdminPassword') ||
    offers(driver, 'firmwareUpdate', 'checkFirmware') ||
    offers(driver, 'ping', 'ping');
  const hasRestarts = offers(driver, 'reboot', 'reboot') && offers(driver, 'reboot', 'rebootModem');
  const model = typeof router.netModel === 'string' && router.netModel ? router.netModel : 'Router';

  return (
    <div className="stack router-console" data-router={router.id}>
      <div className="row">
        <h3 style={{ margin: 0 }}>{`📶 ${model}`}</h3>
        {typeof router.netFirmware === 'string' && router.netFirmware !== '' && (
          <span className="hint">{`firmware ${router.netFirmware}`}</span>
        )}
        <button type="button" disabled={busy} onClick={() => void refreshStatus()}>
          {busy ? '…' : '🔄 Refresh status'}
        </button>
      </div>
      {advice && (
        <p data-testid="router-status-line">
          {`${advice.icon} ${advice.title} — ${advice.detail}` +
            (wan && !wan.up ? ` · Internet: ${wanLabel(wan.wan)} (down)` : '')}
        </p>
      )}
      {gpsView && (
        <p data-testid="router-gps-line">{`${gpsView.icon} ${gpsView.title} — ${gpsView.detail}`}</p>
      )}
      {prompting ? (
        <RouterPasswordPrompt
          typed={typed}
          onTyped={setTyped}
          busy={busy}
          onVerify={() => void verifyPassword()}
        />
      ) : (
        <div className="row">
          <button type="button" disabled={busy} onClick={() => setPrompting(true)}>
            🔑 Update router password
          </button>
        </div>
      )}
      <CloudReportingCard device={router} devices={devices} setDevices={setDevices} />
      {offers(driver, 'uplinkWifi', 'readUplink') && <UplinkSection {...section} wan={wan} />}
      {offers(driver, 'clientList', 'readClients') && (
        <RouterSection icon="💻" title="Connected devices" summary={connectedSummary(clients)}>
          <BusyFieldset busy={busy}>
            <ConnectedDevicesSection
              router={router}
              devices={devices}
              driver={driver}
              run={run}
              onMessage={showMessage}
              canChange={gates.lan}
              onClients={setClients}
            />
          </BusyFieldset>
        </RouterSection>
      )}
      <CellularSection {...section} modem={modem} onRestartModem={() => setRestart('modem')} />
      <RouterSection
        icon="💾"
        title="Configuration backup"
        summary={routerBackupSectionSummary(readRouterBackup(router.id))}
      >
        <RouterBackupSection routerId={router.id} refreshKey={backupsSynced} />
      </RouterSection>
      {PositionCard && (
        <PositionCard {...section} device={router} openPrompt={() => setPrompting(true)} />
      )}
      {offers(driver, 'lanConfigRead', 'readLan') && <NetworkSection {...section} />}
      {offers(driver, 'wifiRead', 'readWifi') && <WifiSection {...section} />}
      {driver.capabilities.lockdown && <RouterSecuritySection router={router} devices={devices} />}
      {hasUpkeep && (
        <RouterSection icon="🛠️" title="Router upkeep" summary={upkeepSummary(firmware)}>
          <BusyFieldset busy={busy}>
            <RouterUpkeepSection
              router={router}
              devices={devices}
              driver={driver}
              run={run}
              onMessage={showMessage}
              canChange={gates.lan}
              onFirmwareCheck={setFirmware}
            />
          </BusyFieldset>
        </RouterSection>
      )}
      {hasRestarts && (
        <div className="stack">
          <div className="row">
            <button
              type="button"
              disabled={busy || !gates.settings}
              onClick={() => setRestart('modem')}
            >
              ♻️ Restart modem
            </button>
            <button
              type="button"
              disabled={busy || !gates.settings}
              onClick={() => setRestart('router')}
            >
              🔁 Reboot router
            </button>
          </div>
          <RoleLine allowed={gates.settings} />
        </div>
      )}
      {restart && (
        <Modal
          title={RESTARTS[restart].title}
          actions={
            <ActionRow
              onCancel={() => setRestart(null)}
              confirm={{
                label: RESTARTS[restart].confirm,
                danger: true,
                disabled: busy,
                onClick: () => void doRestart(restart),
              }}
            />
          }
        >
          <p>{RESTARTS[restart].question}</p>
        </Modal>
      )}
      {message && (
        <div
          role="status"
          className="status-line"
          data-testid="router-message"
          data-ok={message.ok}
          style={{ color: message.ok ? 'var(--accent-emerald)' : 'var(--accent-orange)' }}
        >
          {message.text}
        </div>
      )}
    </div>
  );
}
