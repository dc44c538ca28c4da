// The dialog that blocks the app while the running version is older than the minimum
// supported one. It has no close: no button, no Escape, no click outside.
import { useId } from 'react';
import { isNativeBuild } from '../bridge/buildTarget';
import { downloadsPage } from '../bridge/deployment';
import { openLink } from '../bridge/links';
import { isIosApp } from '../bridge/platform';

export const DEFAULT_CRITICAL_NOTE =
  "This version of Berthlark has an issue serious enough that continuing on it isn't safe. Please update before carrying on.";
export const APP_STORE_TEXT =
  "Open the App Store and update Berthlark from your account's Purchased list, or search for it there.";

export interface UpdateRequiredDialogProps {
  note: string | null;
  minSupportedVersion: string | null;
  appVersion: string | null;
  /** The browser build's reload through the service-worker update. */
  onReload: () => void;
}

export function UpdateRequiredDialog({
  note,
  minSupportedVersion,
  appVersion,
  onReload,
}: UpdateRequiredDialogProps) {
  const titleId = useId();
  const running = `You are running v${appVersion || 'unknown'}`;
  const tail = minSupportedVersion ? ` — v${minSupportedVersion} or newer is required.` : '.';
  let action;
  if (isIosApp()) {
    action = <p>{APP_STORE_TEXT}</p>;
  } else if (!isNativeBuild()) {
    action = (
      <button type="button" className="btn-primary" onClick={onReload}>
        ⬆️ Reload &amp; update now
      </button>
    );
  } else {
    action = (
      <button type="button" className="btn-primary" onClick={() => openLink(downloadsPage)}>
        ⬇️ Get the latest version
      </button>
    );
  }
  return (
    <div className="modal-backdrop" data-testid="update-required">
      <div
        role="alertdialog"
        aria-modal="true"
        aria-labelledby={titleId}
        className="glass-card modal-card"
      >
        <div aria-hidden="true" style={{ fontSize: 40 }}>
          🛟
        </div>
        <h3 id={titleId} className="modal-title">
          Update required
        </h3>
        <p>{note ?? DEFAULT_CRITICAL_NOTE}</p>
        <p>
          {running}
          {tail}
        </p>
        <div className="modal-actions">{action}</div>
      </div>
    </div>
  );
}
