// The run's vehicle secrets, seeded in the cloud stand-in; no log or output may hold them.
export const DEVICE_PASSWORD = 'Dev1ce-Harbour-58';
export const WIFI_SSID = 'BoatNet';
export const WIFI_PASSWORD = 'harbour-pass-1';
