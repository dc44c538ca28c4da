// Where the stand-ins listen. The start script fixes these ports; the environment names are the
// ones the Firebase tools and the program's local deployment already use.
export const PROJECT_ID = 'demo-berthlark';

function host(envName: string, fallback: string): string {
  const v = process.env[envName];
  return v && v.trim() !== '' ? v.trim() : fallback;
}

export const FIRESTORE_HOST = host('FIRESTORE_EMULATOR_HOST', '127.0.0.1:8080');
export const AUTH_HOST = host('FIREBASE_AUTH_EMULATOR_HOST', '127.0.0.1:9099');
export const CLOUD_BASE = host('BERTHLARK_CLOUD_BASE', 'http://127.0.0.1:8787').replace(/\/+$/, '');

export const FIRESTORE_URL = `http://${FIRESTORE_HOST}`;
export const AUTH_URL = `http://${AUTH_HOST}`;
