// The Notifications tab's "Additional notifications", over the page's destination list for the
// signed-in user; the owner and co-owners manage it.
import { useEffect, useState } from 'react';
import { requestNotifyConsent } from '../account';
import { currentUser, onUser } from '../core/auth';
import { isFullAdmin } from '../core/configSync';
import { useMyRole } from '../core/useMyRole';
import { useNotifyEndpoints } from '../notify/useNotifyEndpoints';
import { AdditionalNotifications } from './AdditionalNotifications';

function useSignedInUid(): string | null {
  const [uid, setUid] = useState(() => currentUser()?.uid ?? null);
  useEffect(() => onUser((user) => setUid(user?.uid ?? null)), []);
  return uid;
}

export function NotificationDestinations() {
  const uid = useSignedInUid();
  const { endpoints, persist } = useNotifyEndpoints(uid);
  const canManage = isFullAdmin(useMyRole());
  return (
    <AdditionalNotifications
      endpoints={endpoints}
      onChange={persist}
      canManage={canManage}
      currentUid={uid ?? ''}
      onRequestConsent={(vid, address) => requestNotifyConsent(vid, address)}
    />
  );
}
