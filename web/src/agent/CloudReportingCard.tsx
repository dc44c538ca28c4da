// The router's "Cloud reporting" card: issue the router a device credential and install the agent
// over SSH (or show the manual steps), revoke it, and route the vehicle's sensors through the
// router. The issued token lives in this card's state for the visit only: it is shown once in the
// manual set-up and never stored.
import { useRef, useState } from 'react';
import { agentCloudBase } from '../bridge/deployment';
import { isNativeShell } from '../bridge/linktapHttp';
import { nativeErrorText } from '../bridge/nativeErrors';
import { getRouterCredentials } from '../core/vehicleSecretsClient';
import { getActiveVehicleId } from '../core/VehicleManager';
import { patchDevice, type DevicePanelProps } from '../devices';
import { enrollAgent, unenrollAgent } from '../hub/deviceDeepLink';
import { StatusLine } from '../ui/StatusLine';
import { removeDoorKey } from './agentClient';
import { buildAgentConfig } from './agentConfig';
import { installAgentOnRouter } from './agentInstall';
import { manualInstallCommands, PLACEHOLDER_NOTE, safeRouterAddress } from './manualInstall';
import { ROLE_REFUSED_TEXT, useCanChangeSettings } from './roleGate';
import { routeSensors, ROUTING_TEXT, type RouteDirection } from './sensorRouting';

export const CONNECT_FAILED_TEXT = 'Could not connect this router to the cloud.';
export const KEY_ISSUED_TEXT =
  'Key issued. Installing on the router needs the desktop app — the manual steps are below.';
export const INSTALLING_TEXT = 'Installing the agent on the router…';
export const INSTALLED_TEXT = 'Agent installed — the router now reports on its own.';
export const REVOKE_ASK_TEXT =
  '⚠️ Revoking stops this router reporting on its own — the vehicle only updates while someone has the app open aboard.';
export const REVOKED_TEXT =
  'Revoked — this router can no longer report on its own. Remove the agent from it when convenient.';
export const REVOKE_FAILED_TEXT = 'Revoke failed.';
export const MANUAL_WARNING_TEXT =
  '⚠️ Manual setup — shown once. Copy it now; re-issuing later replaces this key.';
const ROUTE_ASK: Record<RouteDirection, { text: string; confirm: string }> = {
  router: {
    text: 'This reconfigures every sensor on this network to report to the router instead of the cloud. Do it while aboard, on the vehicle’s network — a sensor that is asleep or off-network keeps its current setting and can be routed later.',
    confirm: 'Route sensors',
  },
  cloud: {
    text: 'This restores every sensor to reporting to the cloud directly. Do it before removing the router, or the sensors would have nowhere to hand off to.',
    confirm: 'Restore to cloud',
  },
};

type Busy = 'connect' | 'revoke' | 'route' | null;
interface Status {
  text: string;
  tone?: 'ok' | 'error';
}

const text = (v: unknown) => (typeof v === 'string' ? v.trim() : '');

function seconds(v: unknown, fallback: number): number {
  return typeof v === 'number' && Number.isSafeInteger(v) && v > 0 ? v : fallback;
}

export type CloudReportingCardProps = Pick<DevicePanelProps, 'device' | 'devices' | 'setDevices'>;

export function CloudReportingCard({ device, devices, setDevices }: CloudReportingCardProps) {
  const allowed = useCanChangeSettings();
  const desktop = isNativeShell();
  const enrolled = device.netAgentEnrolled === true;
  const [busy, setBusy] = useState<Busy>(null);
  const [status, setStatus] = useState<Status | null>(null);
  // The token of this visit and the configuration made with it; state only, never stored.
  const [issued, setIssued] = useState<{ config: string } | null>(null);
  const [manualOpen, setManualOpen] = useState(false);
  const [confirmRevoke, setConfirmRevoke] = useState(false);
  const [confirmRoute, setConfirmRoute] = useState<RouteDirection | null>(null);
  const running = useRef(false);

  const run = async (action: Exclude<Busy, null>, work: () => Promise<void>) => {
    if (running.current) return;
    running.current = true;
    setBusy(action);
    try {
      await work();
    } catch (e) {
      setStatus({ text: nativeErrorText(e), tone: 'error' });
    } finally {
      running.current = false;
      setBusy(null);
    }
  };

  const connect = () =>
    run('connect', async () => {
      setStatus(null);
      const enrolment = await enrollAgent(device.id);
      if (!enrolment.ok) {
        setStatus({ text: enrolment.error || CONNECT_FAILED_TEXT, tone: 'error' });
        return;
      }
      patchDevice(setDevices, device.id, { netAgentEnrolled: true });
      const config = buildAgentConfig({
        vid: getActiveVehicleId(),
        deviceId: device.id,
        token: enrolment.token,
        // The router reports on its own, so it needs a base it can reach over https.
        workerBase: agentCloudBase,
        gpsIntervalSec: seconds(device.netGpsPollSec, 120),
        modemIntervalSec: seconds(device.netPollSec, 300),
        relay: true,
      });
      setIssued({ config });
      if (!isNativeShell()) {
        setManualOpen(true);
        setStatus({ text: KEY_ISSUED_TEXT });
        return;
      }
      setManualOpen(false);
      setStatus({ text: INSTALLING_TEXT });
      const creds = await getRouterCredentials(device.id);
      const installed = await installAgentOnRouter(
        text(device.netHost),
        typeof creds.password === 'string' ? creds.password : '',
        config,
      );
      if (installed.ok) {
        setIssued(null);
        setStatus({ text: installed.message || INSTALLED_TEXT, tone: 'ok' });
      } else {
        setStatus({ text: installed.error, tone: 'error' });
      }
    });

  const revoke = () =>
    run('revoke', async () => {
      setConfirmRevoke(false);
      const vid = getActiveVehicleId();
      const result = await unenrollAgent(device.id);
      if (!result.ok) {
        setStatus({ text: result.error || REVOKE_FAILED_TEXT, tone: 'error' });
        return;
      }
      setIssued(null);
      setManualOpen(false);
      removeDoorKey(vid, device.id);
      patchDevice(setDevices, device.id, { netAgentEnrolled: false });
      setStatus({ text: REVOKED_TEXT, tone: 'ok' });
    });

  const route = (direction: RouteDirection) =>
    run('route', async () => {
      setConfirmRoute(null);
      setStatus({ text: ROUTING_TEXT });
      const summary = await routeSensors(direction, {
        vid: getActiveVehicleId(),
        router: device,
        devices,
        onProgress: (progress) => setStatus({ text: progress }),
      });
      setStatus({ text: summary });
    });

  const locked = busy !== null || !allowed;
  const address = text(device.netHost);
  const placeholder = safeRouterAddress(address || undefined) === null && address !== '';

  return (
    <div className="glass-card" role="group" aria-label="Cloud reporting">
      <h3 style={{ margin: '0 0 8px' }}>
        ☁️ Cloud reporting{' '}
        {enrolled ? (
          <span style={{ fontSize: 12, color: 'var(--accent-emerald)' }}>connected</span>
        ) : null}
      </h3>
      <p style={{ margin: '0 0 10px', fontSize: 13, color: 'var(--text-secondary)' }}>
        Lets this router send position and signal to the cloud <strong>on its own</strong> — so the
        vehicle keeps reporting when nobody has the app open aboard.{' '}
        {desktop
          ? 'The app sets this up on the router for you.'
          : 'Setting it up on the router needs the desktop app.'}
      </p>
      <div className="row" style={{ display: 'flex', gap: 8, flexWrap: 'wrap' }}>
        <button type="button" className="btn-primary" disabled={locked} onClick={connect}>
          {busy === 'connect'
            ? 'Working…'
            : enrolled
              ? 'Reinstall / re-issue key'
              : 'Connect to cloud'}
        </button>
        {enrolled && !confirmRevoke ? (
          <button
            type="button"
            className="btn-secondary"
            disabled={locked}
            onClick={() => setConfirmRevoke(true)}
          >
            Revoke
          </button>
        ) : null}
      </div>
      {confirmRevoke ? (
        <div role="alertdialog" aria-label="Revoke" style={{ marginTop: 10 }}>
          <p style={{ margin: '0 0 8px', fontSize: 13 }}>{REVOKE_ASK_TEXT}</p>
          <div className="row" style={{ display: 'flex', gap: 8 }}>
            <button type="button" className="btn-danger-glow" disabled={locked} onClick={revoke}>
              Yes, revoke
            </button>
            <button
              type="button"
              className="btn-secondary"
              disabled={busy !== null}
              onClick={() => setConfirmRevoke(false)}
            >
              Cancel
            </button>
          </div>
        </div>
      ) : null}
      {issued && !manualOpen ? (
        <button
          type="button"
          className="link"
          style={{ marginTop: 8 }}
          disabled={busy !== null}
          onClick={() => setManualOpen(true)}
        >
          Set it up manually instead
        </button>
      ) : null}
      {issued && manualOpen ? (
        <div style={{ marginTop: 10, fontSize: 13 }}>
          <p style={{ margin: '0 0 6px' }}>{MANUAL_WARNING_TEXT}</p>
          <textarea
            className="form-input"
            aria-label="Agent configuration"
            readOnly
            rows={9}
            value={issued.config}
            style={{ fontFamily: 'monospace', width: '100%' }}
          />
          <p style={{ margin: '6px 0' }}>
            Save that as <code>/etc/zorv-hub-lite.conf</code> on the router, then:
          </p>
          <textarea
            className="form-input"
            aria-label="Manual install commands"
            readOnly
            rows={5}
            value={manualInstallCommands(address || undefined)}
            style={{ fontFamily: 'monospace', width: '100%' }}
          />
          {placeholder ? <p style={{ margin: '6px 0 0' }}>{PLACEHOLDER_NOTE}</p> : null}
        </div>
      ) : null}
      {enrolled && desktop ? (
        <div style={{ marginTop: 14 }}>
          <h4 style={{ margin: '0 0 6px' }}>📡 Route sensors through this router</h4>
          <p style={{ margin: '0 0 8px', fontSize: 13, color: 'var(--text-secondary)' }}>
            Your sensors report to the cloud one connection at a time. Routed through this router,
            they hand off locally and it sends one combined update — far less cellular data, and the
            only way sensors keep reporting under the Security “traffic” lock.
          </p>
          {confirmRoute === null ? (
            <div className="row" style={{ display: 'flex', gap: 8, flexWrap: 'wrap' }}>
              <button
                type="button"
                className="btn-secondary"
                disabled={locked}
                onClick={() => setConfirmRoute('router')}
              >
                Route through the router
              </button>
              <button
                type="button"
                className="btn-secondary"
                disabled={locked}
                onClick={() => setConfirmRoute('cloud')}
              >
                Send sensors back to the cloud
              </button>
            </div>
          ) : (
            <div role="alertdialog" aria-label="Route sensors">
              <p style={{ margin: '0 0 8px', fontSize: 13 }}>{ROUTE_ASK[confirmRoute].text}</p>
              <div className="row" style={{ display: 'flex', gap: 8 }}>
                <button
                  type="button"
                  className="btn-primary"
                  disabled={locked}
                  onClick={() => route(confirmRoute)}
                >
                  {ROUTE_ASK[confirmRoute].confirm}
                </button>
                <button
                  type="button"
                  className="btn-secondary"
                  disabled={busy !== null}
                  onClick={() => setConfirmRoute(null)}
                >
                  Cancel
                </button>
              </div>
            </div>
          )}
        </div>
      ) : null}
      {!allowed ? <StatusLine>{ROLE_REFUSED_TEXT}</StatusLine> : null}
      {status ? <StatusLine tone={status.tone}>{status.text}</StatusLine> : null}
    </div>
  );
}
