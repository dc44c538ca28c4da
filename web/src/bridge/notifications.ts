// Desktop notifications for features: the shell's notification plug-in, reached only here.
export {
  isPermissionGranted,
  requestPermission,
  sendNotification,
  type NotificationOptions,
  type NotificationPermission,
} from './shell/notification';
