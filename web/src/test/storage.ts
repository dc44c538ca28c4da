// Profile stores for tests of code that takes one.
import type { ProfileStore } from '../alarms/storage';

/** A store whose every call throws, as a profile that cannot be read or written. */
export const throwingStorage: ProfileStore = Object.freeze({
  getItem(): never {
    throw new DOMException('The operation is insecure.', 'SecurityError');
  },
  setItem(): never {
    throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
  },
  removeItem(): never {
    throw new DOMException('The operation is insecure.', 'SecurityError');
  },
});
