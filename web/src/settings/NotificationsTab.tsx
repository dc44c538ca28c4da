// The Notifications tab: its parts in order, each bound to the settings snapshot.
import { slots, type SnapshotSlotProps } from './slots';

export function NotificationsTab(props: SnapshotSlotProps) {
  return (
    <div className="stack">
      <slots.NotificationSync {...props} />
      <slots.DeviceAlarms {...props} />
      <slots.MyNotifications {...props} />
      <slots.OfflineAlertTimings {...props} />
      <slots.NotificationDestinations {...props} />
      <slots.Integrations {...props} />
    </div>
  );
}
