// The lower half of the Software Updates card: the portal's support page, and the diagnostic
// bundle to share, copy or read.
import { useEffect, useState } from 'react';
import { openExternal, openLink } from '../bridge/links';
import { getAppVersion } from '../updates';
import {
  buildDiagnosticBundle,
  readOsArch,
  shareOrCopyText,
  supportPortalLink,
} from './diagnostics';
import { DiagnosticsBox } from './DiagnosticsBox';
import './support.css';

export const COPY_RESULT_TEXT = {
  shared: 'Shared.',
  copied: 'Copied — paste it into your support ticket.',
  failed: 'Could not reach the clipboard. Select the text below and copy it.',
} as const;

export function SoftwareUpdatesLower({ uid }: { uid: string | null }) {
  const [bundle, setBundle] = useState<string | null>(null);
  const [result, setResult] = useState<keyof typeof COPY_RESULT_TEXT | null>(null);
  const [arch, setArch] = useState<string | null>(null);
  const [version, setVersion] = useState<string | null>(null);

  // The bundle for the next copy, made ahead: the clipboard takes a write only while the click
  // that asked for it is being handled, not after the bundle's own awaits.
  const [ready, setReady] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    void Promise.all([readOsArch(), getAppVersion().catch(() => null)]).then(async ([a, v]) => {
      if (!live) return;
      setArch(a);
      setVersion(v);
      const text = await buildDiagnosticBundle({ uid, arch: a, now: Date.now() });
      if (live) setReady(text);
    });
    return () => {
      live = false;
    };
  }, [uid]);

  const build = () => buildDiagnosticBundle({ uid, arch, now: Date.now() });

  const report = () => {
    const url = supportPortalLink({ appVersion: version, arch });
    openExternal(url).catch(() => openLink(url));
  };

  const copy = async () => {
    const text = ready ?? (await build());
    const outcome = shareOrCopyText(text);
    setBundle(text);
    setResult(await outcome);
    // The next copy carries what happened since.
    setReady(await build());
  };

  return (
    <div className="support-links">
      <button type="button" className="btn-secondary" onClick={report}>
        💬 Report a problem
      </button>
      <p className="hint">Opens the account portal. Your app version is included automatically.</p>
      <button type="button" className="btn-secondary" onClick={() => void copy()}>
        📋 Copy diagnostics
      </button>
      {result !== null && (
        <p
          role="status"
          className={
            result === 'failed' ? 'status-line status-line-error' : 'status-line status-line-ok'
          }
        >
          {COPY_RESULT_TEXT[result]}
        </p>
      )}
      <p className="hint">
        The bundle holds the app version and build, the architecture and time zone, your user id,
        the active vehicle, your devices and their latest events. It contains no passwords and not
        the location.
      </p>
      <button type="button" className="btn-secondary" onClick={() => void build().then(setBundle)}>
        See what&apos;s included
      </button>
      {bundle !== null && <DiagnosticsBox text={bundle} label="Diagnostic bundle" />}
    </div>
  );
}
