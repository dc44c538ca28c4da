// What the cameras feature offers: the Cameras page and card, and the record and webhook URL
// the camera wizard creates and shows.
export { CameraCard } from './CameraCard';
export { CamerasPage } from './CamerasPage';
export {
  cameraWebhookUrl,
  newCameraRecord,
  useCameraWebhookUrl,
  type CameraWebhookUrl,
} from './cameraRecord';
