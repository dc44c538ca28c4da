// The Notifications tab: its parts in order, each bound to the settings snapshot.
import {
  DeviceAlarms,
  Integrations,
  MyNotifications,
  NotificationDestinations,
  NotificationSync,
  OfflineAlertTimings,
  type SnapshotSlotProps,
} from './slots';

export function NotificationsTab(props: SnapshotSlotProps) {
  return (
    <div style={{ display: 'flex', flexDirection: 'column', gap: 16 }}>
      <NotificationSync {...props} />
      <DeviceAlarms {...props} />
      <MyNotifications {...props} />
      <OfflineAlertTimings {...props} />
      <NotificationDestinations {...props} />
      <Integrations {...props} />
    </div>
  );
}
