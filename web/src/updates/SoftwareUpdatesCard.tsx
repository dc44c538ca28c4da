// The Support tab's Software Updates card (its upper half): the running and the newest
// published version, and the self-update action or the downloads page.
import { useEffect, useState, type ReactNode } from 'react';
import { downloadsPage } from '../bridge/deployment';
import { openLink } from '../bridge/links';
import { isIosApp } from '../bridge/platform';
import { useAppUpdater, type AppUpdater } from './appUpdater';
import { buildCommit } from './buildInfo';
import { builtVersion, getAppVersion, isVersionOlder } from './manifest';
import { APP_STORE_TEXT } from './UpdateRequiredDialog';

export interface SoftwareUpdatesCardProps {
  appVersion: string;
  latestVersion: string | null;
  updater: AppUpdater;
  uid?: string | null;
  /** The build's commit; the page's own when absent. */
  commit?: string;
  /** The card's lower half (the support links), under the update action. */
  children?: ReactNode;
}

export function SoftwareUpdatesCard({
  appVersion,
  latestVersion,
  updater,
  commit = buildCommit(),
  children,
}: SoftwareUpdatesCardProps) {
  const build = commit ? ` · build ${commit}` : '';
  const newer = latestVersion !== null && isVersionOlder(appVersion, latestVersion);
  let action;
  if (updater.status === 'available') {
    action = (
      <button type="button" className="btn-primary" onClick={() => void updater.installUpdate()}>
        ⬇️ Download &amp; Install v{updater.version}
      </button>
    );
  } else if (updater.status === 'downloading' || updater.status === 'ready') {
    action = <p role="status">{updater.progressText}</p>;
  } else if (updater.status === 'install-error') {
    action = <p role="alert">Update install failed: {updater.error}</p>;
  } else if (isIosApp()) {
    action = <p>{APP_STORE_TEXT}</p>;
  } else {
    action = (
      <button
        type="button"
        className={newer ? 'btn-primary' : 'btn-secondary'}
        onClick={() => openLink(downloadsPage)}
      >
        {newer ? '⬇️ Download Update' : '🔄 Get the latest build'}
      </button>
    );
  }
  return (
    <section className="glass-card" aria-label="Software Updates">
      <h3>Software Updates</h3>
      {newer ? (
        <>
          <p>
            <strong>🎉 New Update Available!</strong>
          </p>
          <p>Version {latestVersion} is ready to download.</p>
          <p>
            You are currently running v{appVersion}
            {build}
          </p>
        </>
      ) : (
        <>
          <p>
            Current Version: Berthlark v{appVersion}
            {build}
          </p>
          {latestVersion !== null && latestVersion === appVersion && <p>You are up to date!</p>}
        </>
      )}
      {action}
      {children}
    </section>
  );
}

/** The card as the Support tab shows it: the running version and the page's updater. */
export function SupportUpdates({
  latestVersion,
  children,
}: {
  latestVersion: string | null;
  children?: ReactNode;
}) {
  const updater = useAppUpdater();
  const [appVersion, setAppVersion] = useState(builtVersion);
  useEffect(() => {
    let live = true;
    void getAppVersion().then((v) => {
      if (live) setAppVersion(v);
    });
    return () => {
      live = false;
    };
  }, []);
  return (
    <SoftwareUpdatesCard appVersion={appVersion} latestVersion={latestVersion} updater={updater}>
      {children}
    </SoftwareUpdatesCard>
  );
}
