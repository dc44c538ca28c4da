// The cloud API base: the deployment's, unless a caller passes its own.
import { cloudApiBase } from './deployment';

function trimSlashes(base: string): string {
  let end = base.length;
  while (end > 0 && base[end - 1] === '/') end--;
  return base.slice(0, end);
}

/** The built-in base, for callers that must not take an override. */
export const DEFAULT_WORKER_URL = trimSlashes(cloudApiBase);

/** `base` when given (even ""), else the built-in base; trailing "/" removed either way. */
export function resolveWorkerBase(base?: string | null): string {
  return base === undefined || base === null ? DEFAULT_WORKER_URL : trimSlashes(base);
}
