// The one Firebase app of the front end and its two clients. Only our own auth and document
// modules use them (a lint rule keeps the SDK out of everything else), so pointing the SDK at
// the local stand-ins happens here and nowhere else.
import { getApp, getApps, initializeApp, type FirebaseApp } from 'firebase/app';
import {
  browserLocalPersistence,
  connectAuthEmulator,
  getAuth,
  indexedDBLocalPersistence,
  initializeAuth,
  type Auth,
} from 'firebase/auth';
import { connectFirestoreEmulator, initializeFirestore, type Firestore } from 'firebase/firestore';
import { firebaseEmulators, firebaseWebConfig } from '../bridge/deployment';
import { isNativeShell } from '../bridge/linktapHttp';

const reused = getApps().length > 0;

/** An app that is already initialised (a module reload) is reused rather than made twice. */
export const firebaseApp: FirebaseApp = reused ? getApp() : initializeApp(firebaseWebConfig);

// In the desktop shell the default set-up would fetch the provider's popup script into the page
// (it takes the web view for Safari); the shell never signs in through a popup or redirect, so
// it gets the same persistence without that resolver. Elsewhere the SDK's defaults hold. A
// reused app already has its instance, which getAuth returns.
export const authClient: Auth =
  isNativeShell() && !reused
    ? initializeAuth(firebaseApp, {
        persistence: [indexedDBLocalPersistence, browserLocalPersistence],
      })
    : getAuth(firebaseApp);

// The document channel always uses long polling.
export const docStore: Firestore = initializeFirestore(firebaseApp, {
  experimentalForceLongPolling: true,
});

// Only the local deployment names emulator hosts. A reused app was connected when it was made,
// and connecting twice is refused, so the Auth client's own record decides.
if (firebaseEmulators && authClient.emulatorConfig === null) {
  connectAuthEmulator(authClient, firebaseEmulators.auth, { disableWarnings: true });
  connectFirestoreEmulator(
    docStore,
    firebaseEmulators.firestore.host,
    firebaseEmulators.firestore.port,
  );
}
