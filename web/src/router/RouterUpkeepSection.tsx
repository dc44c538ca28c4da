// The router console's "🛠️" "Router upkeep": the admin password (with the factory-password
// banner), firmware updates and an internet test run from the router. A typed password lives in
// this component's state only, and is cleared once the router has taken it.
import { useEffect, useState } from 'react';
import { hasPermission } from '../core/configSync';
import { useMyRole } from '../core/useMyRole';
import { getRouterCredentials, saveRouterCredentials } from '../core/vehicleSecretsClient';
import { TextField } from '../ui/FieldRow';
import { StatusLine } from '../ui/StatusLine';
import {
  firmwareProgressText,
  firmwareView,
  isFactoryPassword,
  parsePing,
  passwordProblem,
  pingVerdict,
  PING_TARGET,
} from './lanModel';
import {
  need,
  offers,
  Question,
  RoleLine,
  useSectionBusy,
  type LanSectionProps,
} from './lanSection';
import type { FirmwareCheck, FirmwareProgress } from './routerTypes';

export const FACTORY_BANNER_TEXT =
  '🛑 This router is still using its factory admin password. On a marina or campground network that is the first thing anyone tries — change it below.';
export const PASSWORD_MISMATCH_TEXT = "The two entries don't match.";
export const PASSWORD_SAVED_TEXT = 'Password changed on the router and saved.';
export const PASSWORD_NOT_SAVED_TEXT =
  'The router accepted the new password, but the app could not save it. Write it down now — you will be asked for it the next time this panel opens.';
export const UPDATE_STARTED_TEXT =
  'Update started. The router downloads, installs and reboots on its own — leave it powered.';
const PASSWORD_QUESTION =
  '⚠️ Write this password down somewhere first. If the app loses it, the only way back into the router is its physical reset button — which erases everything on it.';
const INSTALL_QUESTION =
  '🛑 The router downloads and installs the update, then reboots itself. The whole vehicle network is down for several minutes, and it must not lose power during it.';
const RESETS_TAIL =
  ' Its network name, password, addresses and the cloud-reporting agent all go — you will have to set the router up again afterwards, on site. Do not start this from away.';

/** The section's summary: "update {version}" once a newer firmware is known. */
export function upkeepSummary(check: FirmwareCheck | null | undefined): string {
  return check?.available ? `update ${check.available}` : '';
}

export interface RouterUpkeepSectionProps extends LanSectionProps {
  /** Told each firmware check, for the console's summary. */
  onFirmwareCheck?: (check: FirmwareCheck) => void;
}

export function RouterUpkeepSection({
  router,
  driver,
  run,
  onMessage,
  canChange,
  onFirmwareCheck,
}: RouterUpkeepSectionProps) {
  const canChangeSecrets = hasPermission(useMyRole(), 'change_secrets');
  const [factory, setFactory] = useState(false);
  const [password, setPassword] = useState('');
  const [repeat, setRepeat] = useState('');
  const [askingPassword, setAskingPassword] = useState(false);
  const [check, setCheck] = useState<FirmwareCheck | null>(null);
  const [progress, setProgress] = useState<FirmwareProgress | null>(null);
  const [askingInstall, setAskingInstall] = useState(false);
  const [verdict, setVerdict] = useState<{ ok: boolean; text: string } | null>(null);
  const { busy, start, label, mounted } = useSectionBusy();

  const hasPassword = offers(driver, 'adminPassword', 'setAdminPassword');
  const hasFirmware = offers(driver, 'firmwareUpdate', 'checkFirmware');
  const hasPing = offers(driver, 'ping', 'ping');

  // First open: is the saved password still the factory one?
  useEffect(() => {
    let live = true;
    void getRouterCredentials(router.id).then((creds) => {
      if (live) setFactory(isFactoryPassword(creds.password));
    });
    return () => {
      live = false;
    };
  }, [router.id]);

  const changePassword = () =>
    start('password', async () => {
      const next = password;
      const old = (await getRouterCredentials(router.id)).password ?? '';
      const done = await run(async (s) => {
        await need(driver.setAdminPassword)(s, old, next);
        return true;
      });
      if (!done) return;
      if (mounted.current) {
        setPassword('');
        setRepeat('');
      }
      const saved = await saveRouterCredentials(router.id, { username: 'root', password: next });
      if (!saved) {
        onMessage({ text: PASSWORD_NOT_SAVED_TEXT, ok: false });
        return;
      }
      if (mounted.current) setFactory(false);
      onMessage({ text: PASSWORD_SAVED_TEXT, ok: true });
    });

  const checkNow = () =>
    start('check', async () => {
      const found = await run((s) => need(driver.checkFirmware)(s));
      if (!found || !mounted.current) return;
      setCheck(found);
      onFirmwareCheck?.(found);
    });

  const install = (keep: boolean) =>
    start('install', async () => {
      const read = await run(async (s) => {
        await need(driver.upgradeFirmware)(s, keep);
        // One look at how it goes; a router already busy flashing may not answer it.
        const now = driver.firmwareProgress
          ? await driver.firmwareProgress(s).catch(() => null)
          : null;
        return { now };
      });
      if (!read) return;
      if (mounted.current) setProgress(read.now);
      onMessage({ text: UPDATE_STARTED_TEXT, ok: true });
    });

  const pingNow = () =>
    start('ping', async () => {
      const output = await run((s) => need(driver.ping)(s, PING_TARGET));
      if (output === undefined || !mounted.current) return;
      setVerdict(pingVerdict(PING_TARGET, parsePing(output)));
    });

  if (!hasPassword && !hasFirmware && !hasPing) return null;
  const locked = busy !== null;
  const problem = password ? passwordProblem(password) : null;
  const mismatch = password !== '' && repeat !== '' && password !== repeat;
  const view = firmwareView(check);
  const progressText = firmwareProgressText(progress);
  const mayChangePassword = canChange && canChangeSecrets;

  return (
    <div className="stack">
      {factory && <p className="danger">{FACTORY_BANNER_TEXT}</p>}
      {hasPassword && (
        <div className="stack">
          <strong>🔑 Change the router's admin password</strong>
          <p className="hint">
            This is the password for the router itself, not your Wi-Fi. The app updates its own
            saved copy at the same time.
          </p>
          <div className="row">
            <TextField
              label="New password"
              type="password"
              autoComplete="new-password"
              value={password}
              onValue={setPassword}
            />
            <TextField
              label="Repeat it"
              type="password"
              autoComplete="new-password"
              value={repeat}
              onValue={setRepeat}
            />
          </div>
          {problem && <StatusLine tone="error">{problem}</StatusLine>}
          {mismatch && <StatusLine tone="error">{PASSWORD_MISMATCH_TEXT}</StatusLine>}
          <div className="row">
            <button
              type="button"
              disabled={
                locked || !mayChangePassword || !password || !repeat || !!problem || mismatch
              }
              onClick={() => setAskingPassword(true)}
            >
              {label('password', 'Change…')}
            </button>
          </div>
        </div>
      )}
      {hasFirmware && (
        <div className="stack">
          <strong>{`🧩 ${view.title}`}</strong>
          <p className={view.ok ? 'hint' : 'warning'}>{view.detail}</p>
          {progressText && <p>{progressText}</p>}
          <div className="row">
            <button type="button" disabled={locked} onClick={() => void checkNow()}>
              {label('check', 'Check')}
            </button>
            {view.updatable && check?.available && driver.upgradeFirmware && (
              <button
                type="button"
                disabled={locked || !canChange}
                onClick={() => setAskingInstall(true)}
              >
                {label('install', `Install ${check.available}…`)}
              </button>
            )}
          </div>
        </div>
      )}
      {hasPing && (
        <div className="stack">
          <strong>🛰️ Test the router's internet</strong>
          <p className="hint">
            Runs from the router, so it tells you whether the vehicle is offline or just this device
            is.
          </p>
          <div className="row">
            <button type="button" disabled={locked} onClick={() => void pingNow()}>
              {label('ping', 'Run test')}
            </button>
          </div>
          {verdict && <p>{`${verdict.ok ? '✅' : '⚠️'} ${verdict.text}`}</p>}
        </div>
      )}
      <RoleLine allowed={canChange && (mayChangePassword || !hasPassword)} />
      {askingPassword && (
        <Question
          title="Change the admin password"
          confirm="Yes, change it"
          onCancel={() => setAskingPassword(false)}
          onConfirm={() => {
            setAskingPassword(false);
            void changePassword();
          }}
        >
          <p>{PASSWORD_QUESTION}</p>
        </Question>
      )}
      {askingInstall && check && (
        <Question
          title="Install the update"
          confirm="Yes, install it"
          onCancel={() => setAskingInstall(false)}
          onConfirm={() => {
            setAskingInstall(false);
            void install(check.keepsConfig);
          }}
        >
          <p>{INSTALL_QUESTION}</p>
          {!check.keepsConfig && (
            <p>
              <strong>This update resets the router to factory settings.</strong>
              {RESETS_TAIL}
            </p>
          )}
        </Question>
      )}
    </div>
  );
}
