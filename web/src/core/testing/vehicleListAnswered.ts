// Waits until the server has answered a member's vehicle list, the query the app's own listener
// holds. At the Firestore stand-in a write that races a fresh listen can be left out of both the
// listen's first answer and its changes, so a test shares a vehicle only after this. The
// listener stays until the returned stop is called, so the shared query stays listened.
import { subscribeArrayContains } from '../docs';

export function vehicleListAnswered(uid: string, ms = 15000): Promise<() => void> {
  return new Promise((resolve, reject) => {
    let settled = false;
    const timer = setTimeout(() => finish(new Error('no server answer to the vehicle list')), ms);
    const stop = subscribeArrayContains(
      ['vehicles'],
      'allowedUsers',
      uid,
      (_rows, info) => {
        if (!info.fromCache) finish(null);
      },
      (e) => finish(e),
    );
    function finish(error: Error | null): void {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      if (error) {
        stop();
        reject(error);
      } else {
        resolve(stop);
      }
    }
  });
}
