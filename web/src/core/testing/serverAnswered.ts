// Waits until the server has answered a listen the app's own listener holds (the listeners share
// it). At the Firestore stand-in a write that races a fresh listen can be left out of both the
// listen's first answer and its changes, so a test writes what the app must see only after this.
// The listener stays until the returned stop is called, so the shared listen stays.
import { subscribeArrayContains, subscribeDocument, type AnswerInfo, type DocPath } from '../docs';

type Listen = (
  onNext: (value: unknown, info: AnswerInfo) => void,
  onError: (error: Error) => void,
) => () => void;

function answered(listen: Listen, what: string, ms: number): Promise<() => void> {
  return new Promise((resolve, reject) => {
    let settled = false;
    const timer = setTimeout(() => finish(new Error(`no server answer to ${what}`)), ms);
    const stop = listen(
      (_value, info) => {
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

/** The vehicles whose `allowedUsers` holds `uid`: the member's vehicle list. */
export function vehicleListAnswered(uid: string, ms = 15000): Promise<() => void> {
  return answered(
    (next, fail) => subscribeArrayContains(['vehicles'], 'allowedUsers', uid, next, fail),
    'the vehicle list',
    ms,
  );
}

/** One document, such as the user's profile. */
export function documentAnswered(path: DocPath, ms = 15000): Promise<() => void> {
  return answered((next, fail) => subscribeDocument(path, next, fail), path.join('/'), ms);
}
