// The console's "📡" "Cellular": the APN with carrier presets and its read-back, the SIM PIN,
// the modem's carrier detection and restart, the data since the modem reset, and the data plan
// that the cloud turns into the 80 % and 100 % alerts.
import { useState } from 'react';
import { WanUsageView } from '../../agent';
import { patchDevice } from '../../devices';
import { ActionRow, Modal } from '../../ui/Modal';
import { RoleLine, need, offers } from '../lanSection';
import { captureRouterBackup } from '../routerBackup';
import type { ApnAuth, ApnConfig, ModemStatus } from '../routerTypes';
import { APN_PRESETS } from './apnPresets';
import { apnReadBackText, dataPlanFields, modemDataMb } from './consoleModel';
import type { ConsoleSectionProps } from './consoleSection';
import { RouterSection } from './RouterSection';

export const APN_LOADED_TEXT = 'APN loaded from the router.';
export const AUTO_DETECT_TEXT =
  'Modem set to detect its carrier settings automatically — it will reconnect.';
export const COMMUNITY_NOTE =
  "“Community recipe” presets are values reported to work by other users — not carrier-supported configurations. Your SIM's carrier must be compatible with this modem.";
export const PLAN_NOTE =
  "Set your SIM's monthly allowance and you'll be told at 80% and 100% — before the overage, not after. Leave blank for no plan tracking.";
const AUTHS: readonly ApnAuth[] = ['NONE', 'PAP', 'CHAP', 'PAP/CHAP'];
const APN_WAIT_MS = 3000;

export interface CellularSectionProps extends ConsoleSectionProps {
  modem: ModemStatus | null;
  onRestartModem: () => void;
}

function numberText(v: unknown, scale = 1): string {
  return typeof v === 'number' && Number.isFinite(v) ? String(v / scale) : '';
}

export function CellularSection(props: CellularSectionProps) {
  const { router, setDevices, driver, run, busy, onMessage, wait, gates, modem } = props;
  const [loaded, setLoaded] = useState<ApnConfig | null>(null);
  const [edited, setEdited] = useState<ApnConfig>({});
  const [asking, setAsking] = useState(false);
  const [planGb, setPlanGb] = useState(() => numberText(router.netDataLimitMb, 1024));
  const [planDay, setPlanDay] = useState(() => numberText(router.netDataCycleDay));
  const hasApn = offers(driver, 'apnRead', 'readApn') && offers(driver, 'apnWrite', 'writeApn');

  const load = async () => {
    const apn = await run((s) => need(driver.readApn)(s));
    if (!apn) return;
    setLoaded(apn);
    setEdited(apn);
    captureRouterBackup(router, { apn: { ...apn } });
    onMessage({ text: APN_LOADED_TEXT, ok: true });
  };

  const apply = async () => {
    const sent = { ...edited, auth: edited.auth ?? 'NONE' };
    const read = await run(async (s) => {
      await need(driver.writeApn)(s, sent);
      await wait(APN_WAIT_MS);
      try {
        return { apn: await need(driver.readApn)(s) };
      } catch {
        return { apn: null };
      }
    });
    setAsking(false);
    if (!read) return;
    if (read.apn) {
      setLoaded(read.apn);
      setEdited(read.apn);
    }
    onMessage(apnReadBackText(sent.apn ?? '', read.apn ? (read.apn.apn ?? '') : null));
  };

  const autoDetect = async () => {
    const done = await run(async (s) => {
      await need(driver.autoConnectModem)(s);
      return true;
    });
    if (done) onMessage({ text: AUTO_DETECT_TEXT, ok: true });
  };

  const savePlan = () => {
    const fields = dataPlanFields(planGb, planDay);
    patchDevice(setDevices, router.id, {
      netDataLimitMb: fields.netDataLimitMb,
      netDataCycleDay: fields.netDataCycleDay,
    });
  };

  const set = (patch: Partial<ApnConfig>) => setEdited((e) => ({ ...e, ...patch }));
  const auth = edited.auth ?? 'NONE';
  const mb = modemDataMb(modem);
  const summary = [modem?.carrier, modem?.mode].filter((t) => t).join(' · ');
  const canWrite = gates.settings;

  return (
    <RouterSection
      icon="📡"
      title="Cellular"
      summary={summary}
      onFirstOpen={hasApn ? () => void load() : undefined}
    >
      {hasApn && (
        <>
          <div className="row">
            <p className="hint">APN, SIM and modem controls.</p>
            <button type="button" disabled={busy} onClick={() => void load()}>
              Reload
            </button>
          </div>
          {loaded && (
            <div className="stack">
              <select
                aria-label="Carrier preset"
                value=""
                disabled={busy || !canWrite}
                onChange={(e) => {
                  const preset = APN_PRESETS.find((p) => p.id === e.target.value);
                  if (preset) set({ apn: preset.apn, auth: preset.auth });
                }}
              >
                <option value="">Apply a carrier preset…</option>
                {APN_PRESETS.map((p) => (
                  <option key={p.id} value={p.id}>
                    {p.label}
                  </option>
                ))}
              </select>
              <p className="hint">{COMMUNITY_NOTE}</p>
              <label>
                APN
                <input
                  value={edited.apn ?? ''}
                  disabled={!canWrite}
                  onChange={(e) => set({ apn: e.target.value })}
                />
              </label>
              <label>
                Auth
                <select
                  value={auth}
                  disabled={!canWrite}
                  onChange={(e) => set({ auth: e.target.value as ApnAuth })}
                >
                  {AUTHS.map((a) => (
                    <option key={a} value={a}>
                      {a}
                    </option>
                  ))}
                </select>
              </label>
              {auth !== 'NONE' && (
                <>
                  <label>
                    User
                    <input
                      value={edited.username ?? ''}
                      disabled={!canWrite}
                      onChange={(e) => set({ username: e.target.value })}
                    />
                  </label>
                  <label>
                    Password
                    <input
                      type="password"
                      autoComplete="off"
                      value={edited.password ?? ''}
                      disabled={!canWrite}
                      onChange={(e) => set({ password: e.target.value })}
                    />
                  </label>
                </>
              )}
              <label>
                SIM PIN
                <input
                  type="password"
                  autoComplete="off"
                  placeholder="only if locked"
                  value={edited.pinCode ?? ''}
                  disabled={!canWrite}
                  onChange={(e) => set({ pinCode: e.target.value })}
                />
              </label>
              <p className="hint">Applied with the APN.</p>
              <div className="row">
                <button type="button" disabled={busy || !canWrite} onClick={() => setAsking(true)}>
                  Apply APN…
                </button>
              </div>
            </div>
          )}
          <div className="row">
            {offers(driver, 'apnWrite', 'autoConnectModem') && (
              <button type="button" disabled={busy || !canWrite} onClick={() => void autoDetect()}>
                ✨ Auto-detect carrier
              </button>
            )}
            {offers(driver, 'reboot', 'rebootModem') && (
              <button type="button" disabled={busy || !canWrite} onClick={props.onRestartModem}>
                ♻️ Restart modem
              </button>
            )}
          </div>
          <RoleLine allowed={canWrite} />
        </>
      )}
      {mb !== null && <p>{`Data since the modem last reset: ${mb} MB`}</p>}
      <div className="row">
        <label>
          Data plan (GB / month)
          <input
            inputMode="decimal"
            value={planGb}
            disabled={!canWrite}
            onChange={(e) => setPlanGb(e.target.value)}
            onBlur={savePlan}
          />
        </label>
        <label>
          resets on day
          <input
            type="number"
            min={1}
            max={28}
            placeholder="1"
            value={planDay}
            disabled={!canWrite}
            onChange={(e) => setPlanDay(e.target.value)}
            onBlur={savePlan}
          />
        </label>
      </div>
      <p className="hint">{PLAN_NOTE}</p>
      {!hasApn && <RoleLine allowed={canWrite} />}
      <WanUsageView deviceId={router.id} />
      {asking && (
        <Modal
          title="Apply APN"
          actions={
            <ActionRow
              onCancel={() => setAsking(false)}
              cancelDisabled={busy}
              confirm={{
                label: `Yes, apply “${edited.apn ?? ''}”`,
                danger: true,
                disabled: busy,
                onClick: () => void apply(),
              }}
            />
          }
        >
          <p>
            {"⚠️ Applying a new APN reconnects the modem — the router's "}
            <strong>internet drops for up to a minute</strong>
            {
              ", including this app's cloud updates through it. Wrong values leave it offline until corrected here."
            }
          </p>
        </Modal>
      )}
    </RouterSection>
  );
}
