// The browser build's strip under the header when its service worker holds a newer build.
// The desktop program updates through the self-update plug-in instead: nothing shows there.
import { useEffect, useState } from 'react';
import { isNativeBuild } from '../bridge/buildTarget';

/** Whether a newer service-worker build waits to take over (never in the desktop build). */
function useWaitingBuild(): boolean {
  const [waiting, setWaiting] = useState(false);
  useEffect(() => {
    if (isNativeBuild() || typeof navigator === 'undefined' || !navigator.serviceWorker) return;
    let live = true;
    void navigator.serviceWorker
      .getRegistration()
      .then((reg) => {
        if (!live || !reg) return;
        if (reg.waiting) setWaiting(true);
        reg.addEventListener('updatefound', () => {
          if (live) setWaiting(true);
        });
      })
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, []);
  return waiting;
}

export interface UpdateReadyBannerProps {
  /** An update is required: the dialog speaks instead. */
  required: boolean;
  onReload?: () => void;
}

export function UpdateReadyBanner({
  required,
  onReload = () => window.location.reload(),
}: UpdateReadyBannerProps) {
  const waiting = useWaitingBuild();
  const [dismissed, setDismissed] = useState(false);
  if (isNativeBuild() || required || !waiting || dismissed) return null;
  return (
    <div
      className="update-ready-banner"
      role="status"
      style={{ display: 'flex', gap: 8, padding: '6px 16px' }}
    >
      <span style={{ flex: 1 }}>⬆️ A new version of Berthlark is ready.</span>
      <button type="button" className="btn-primary" onClick={onReload}>
        Reload to update
      </button>
      <button
        type="button"
        className="btn-secondary"
        aria-label="Dismiss update notice"
        onClick={() => setDismissed(true)}
      >
        ✕
      </button>
    </div>
  );
}
