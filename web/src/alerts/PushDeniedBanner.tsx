// The push-denied banner: a user whose own push destination takes alerts, on a device where the
// platform refuses notifications, is told so once, until they dismiss it.
import { useEffect, useState } from 'react';
import { canOpenIosSettings, notificationsOffText, openIosSettings } from '../bridge/platform';
import { getItem, removeItem, setItem } from '../core/profileStorage';
import { useNotifyEndpoints } from '../notify/endpointStore';
import {
  PUSH_DENIED_DISMISSED_KEY,
  pushDeniedVisible,
  usePushPermission,
  type PushPermission,
} from './pushPermission';

export interface PushDeniedBannerProps {
  uid: string | null | undefined;
  /** The platform's state in place of the hook's (tests; a phone build's caller). */
  permission?: PushPermission;
}

export function PushDeniedBanner({ uid, permission }: PushDeniedBannerProps) {
  const detected = usePushPermission();
  const state = permission ?? detected;
  const [endpoints] = useNotifyEndpoints();
  const [closed, setClosed] = useState(false);
  const granted = state === 'granted';
  if (granted && closed) setClosed(false);

  useEffect(() => {
    // Allowed again: a later refusal warns anew.
    if (granted) removeItem(PUSH_DENIED_DISMISSED_KEY);
  }, [granted]);

  const dismissed = !granted && (closed || getItem(PUSH_DENIED_DISMISSED_KEY) === '1');

  if (!pushDeniedVisible({ state, endpoints, uid, dismissed })) return null;
  return (
    <div
      className="push-denied-banner"
      role="status"
      style={{
        display: 'flex',
        alignItems: 'center',
        gap: 8,
        padding: '8px 16px',
        background: 'var(--bg-secondary)',
      }}
    >
      <span aria-hidden="true">🔕</span>
      <span style={{ flex: 1 }}>{notificationsOffText()}</span>
      {canOpenIosSettings() && (
        <button type="button" className="btn-secondary" onClick={openIosSettings}>
          Open Settings
        </button>
      )}
      <button
        type="button"
        className="btn-secondary"
        aria-label="Dismiss"
        onClick={() => {
          setItem(PUSH_DENIED_DISMISSED_KEY, '1');
          setClosed(true);
        }}
      >
        ✕
      </button>
    </div>
  );
}
