// The router console's "💻" "Connected devices": what is on the vehicle's network, matched to the
// vehicle's devices, what each has used since it connected, which devices should be there and
// are not, and blocking a client from the internet.
import { useCallback, useState } from 'react';
import {
  annotateClients,
  blockWarning,
  clientLabel,
  dataUseRows,
  dominantUserText,
  formatBytes,
  linkLabel,
  missingDevices,
  sortClients,
  type LanClient,
} from './lanModel';
import {
  need,
  offers,
  Question,
  RoleLine,
  useSectionBusy,
  type LanSectionProps,
} from './lanSection';
import type { RouterClient } from './routerTypes';

export const CLIENTS_INTRO_TEXT =
  "What's on the vehicle's network right now, and at which address.";
export const NOTHING_ATTACHED_TEXT =
  'The router reports nothing attached — unusual, since the app is talking to it.';
export const DATA_USE_NOTE =
  'Since each device last connected — not since your billing cycle. The router also keeps an all-time figure, which is much larger and not a guide to recent use.';
const MISSING_TAIL = '. Powered off, out of Wi-Fi range, or moved to a different address.';
const DATA_USE_ROWS_SHOWN = 6;

/** The section's summary: "{n} connected", or nothing before the list is read. */
export function connectedSummary(clients: readonly RouterClient[] | null | undefined): string {
  if (!clients) return '';
  return `${clients.filter((c) => c.online).length} connected`;
}

function headerText(clients: readonly LanClient[]): string {
  const online = clients.filter((c) => c.online).length;
  const offline = clients.length - online;
  return `${online} connected` + (offline > 0 ? `, ${offline} seen recently` : '');
}

export interface ConnectedDevicesSectionProps extends LanSectionProps {
  /** Told each list read, for the console's summary and the lockdown editor. */
  onClients?: (clients: LanClient[]) => void;
}

export function ConnectedDevicesSection({
  router,
  devices,
  driver,
  run,
  onMessage,
  canChange,
  onClients,
}: ConnectedDevicesSectionProps) {
  const [clients, setClients] = useState<LanClient[] | null>(null);
  const [readAt, setReadAt] = useState(0);
  const [asking, setAsking] = useState<LanClient | null>(null);
  const { busy, start, label, mounted } = useSectionBusy();
  const canBlock = offers(driver, 'clientList', 'blockClient');

  // The list as the router gives it now, and when; a failed read keeps what is shown.
  const read = useCallback(async (): Promise<void> => {
    const list = await run((s) => need(driver.readClients)(s));
    if (!list || !mounted.current) return;
    const sorted = sortClients(annotateClients(list, devices));
    setClients(sorted);
    setReadAt(Date.now());
    onClients?.(sorted);
  }, [run, driver, devices, mounted, onClients]);

  const block = (client: LanClient, blocked: boolean) =>
    start(`block:${client.mac}`, async () => {
      const done = await run(async (s) => {
        await need(driver.blockClient)(s, client.mac, blocked);
        return true;
      });
      if (!done) return;
      onMessage({ text: blocked ? 'Blocked from the internet.' : 'Unblocked.', ok: true });
      await read();
    });

  const loadButton = (text: string) => (
    <button type="button" disabled={busy !== null} onClick={() => void start('load', read)}>
      {label('load', text)}
    </button>
  );

  if (!offers(driver, 'clientList', 'readClients')) return null;
  if (!clients) {
    return (
      <div className="stack">
        <p className="hint">{CLIENTS_INTRO_TEXT}</p>
        <div className="row">{loadButton('Load')}</div>
      </div>
    );
  }

  const missing = missingDevices(clients, devices, router.id);
  const usage = dataUseRows(clients, readAt);
  const dominant = dominantUserText(usage);

  return (
    <div className="stack">
      <div className="row">
        <strong>{headerText(clients)}</strong>
        {loadButton('Reload')}
      </div>
      {missing.length > 0 && (
        <p className="warning">
          {'⚠️ Not on the network right now: ' +
            missing.map((d) => `${d.name} (${d.ip})`).join(', ') +
            MISSING_TAIL}
        </p>
      )}
      {usage.length > 0 && (
        <div>
          <strong>📈 Data used by device</strong>
          <p className="hint">{DATA_USE_NOTE}</p>
          <ul>
            {usage.slice(0, DATA_USE_ROWS_SHOWN).map((r) => (
              <li key={r.mac} data-testid="data-use-row">
                {`${r.known ? '⭐ ' : ''}${r.label} ${r.share}% ${formatBytes(r.sessionKb * 1024) ?? ''}` +
                  (r.perDayKb !== null ? ` · ${formatBytes(r.perDayKb * 1024) ?? '0 B'}/day` : '')}
              </li>
            ))}
          </ul>
          {dominant && <p>{dominant}</p>}
        </div>
      )}
      {clients.length === 0 ? (
        <p className="hint">{NOTHING_ATTACHED_TEXT}</p>
      ) : (
        <ul className="stack">
          {clients.map((c) => {
            const total = formatBytes((c.txTotal ?? 0) + (c.rxTotal ?? 0));
            return (
              <li key={c.mac} data-client={c.mac}>
                <div className="row">
                  <span>{(c.deviceName ? '⭐ ' : '') + clientLabel(c)}</span>
                  {c.ip && <span className="status-chip">{c.ip}</span>}
                  <span className="status-chip">{linkLabel(c.link)}</span>
                  {!c.online && <span className="status-chip offline">offline</span>}
                  {c.blocked && <span className="status-chip danger">blocked</span>}
                  {canBlock && c.online && (
                    <button
                      type="button"
                      disabled={busy !== null || !canChange}
                      onClick={() => (c.blocked ? void block(c, false) : setAsking(c))}
                    >
                      {label(`block:${c.mac}`, c.blocked ? 'Unblock' : 'Block')}
                    </button>
                  )}
                </div>
                <div className="hint">
                  {(c.deviceName && c.name ? `${c.name} · ` : '') +
                    c.mac +
                    (total ? ` · ${total} total` : '')}
                </div>
              </li>
            );
          })}
        </ul>
      )}
      <RoleLine allowed={canChange || !canBlock} />
      {asking && (
        <Question
          title="Block from the internet"
          confirm="Yes, block it"
          onCancel={() => setAsking(null)}
          onConfirm={() => {
            const client = asking;
            setAsking(null);
            void block(client, true);
          }}
        >
          <p>{`🛑 Block ${clientLabel(asking)} from the internet? ${blockWarning(asking)}`}</p>
        </Question>
      )}
    </div>
  );
}
