// The Notifications tab's "My notifications", over the page's destination list, the account's
// contact record and the signed-in user. A change is stored like any other edit; the cloud sync
// sends the user's own destinations through the cloud's own-destinations call, which any member
// may make.
import { useEffect, useState } from 'react';
import { contactOf } from '../account';
import { currentUser, onUser, type User } from '../core/auth';
import { useCloudConfig } from '../core/useCloudConfig';
import { emitWindowEvent } from '../core/windowEvents';
import { useNotifyEndpoints } from '../notify/useNotifyEndpoints';
import { MyNotifications } from './MyNotifications';
import { usePushPermission } from './pushPermission';

function useSignedInUser(): User | null {
  const [user, setUser] = useState(currentUser);
  useEffect(() => onUser(setUser), []);
  return user;
}

export function MyNotificationsSection() {
  const user = useSignedInUser();
  const uid = user?.uid ?? null;
  const { endpoints, persist } = useNotifyEndpoints(uid);
  const { userConfig } = useCloudConfig(null);
  const pushStatus = usePushPermission();
  const record = contactOf(userConfig);
  return (
    <MyNotifications
      endpoints={endpoints}
      onChange={persist}
      uid={uid}
      contact={{
        email: user?.email ?? '',
        mobile: record.mobile,
        messaging: record.messaging,
        verified: { mobile: record.mobileVerified },
      }}
      onEditContact={() => emitWindowEvent('navigate_view', 'account')}
      pushStatus={pushStatus}
    />
  );
}
