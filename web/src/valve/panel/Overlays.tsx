// Window-wide overlays of a valve panel, rendered on the document's body so they show whatever
// view is on screen while the Fresh Water page stays hidden: the alarm banner with its click
// catcher, and the flood notice. The catcher lies under the notice, whose button must stay
// clickable; the banner lies over it, so a click on the banner still releases the latch.
import type { ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { ALARM_BANNER_TEXT } from './statusTexts';

// The flood notice sits at 1000, the level of the window's dialogs.
const CATCHER_Z = 999;
const BANNER_Z = 1001;

export function OnBody({ children }: { children: ReactNode }) {
  return createPortal(children, document.body);
}

/** The latched-alarm banner and the catcher over the whole window; any click releases. */
export function AlarmCatcher({ onRelease }: { onRelease: () => void }) {
  return (
    <OnBody>
      <div
        data-testid="alarm-catcher"
        onClick={onRelease}
        style={{ position: 'fixed', inset: 0, zIndex: CATCHER_Z, background: 'transparent' }}
      />
      <div
        className="fixed-top-banner"
        role="alert"
        onClick={onRelease}
        style={{
          position: 'fixed',
          top: 0,
          left: 0,
          right: 0,
          zIndex: BANNER_Z,
          padding: '10px 16px',
          textAlign: 'center',
          fontWeight: 700,
          background: 'var(--accent-red)',
          color: '#fff',
          cursor: 'pointer',
        }}
      >
        {ALARM_BANNER_TEXT}
      </div>
    </OnBody>
  );
}
