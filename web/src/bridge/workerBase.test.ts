import { describe, expect, it } from 'vitest';
import { cloudApiBase } from './deployment';
import { DEFAULT_WORKER_URL, resolveWorkerBase } from './workerBase';

describe('resolveWorkerBase', () => {
  it.each<[string, string | null | undefined, string]>([
    ['undefined', undefined, cloudApiBase],
    ['null', null, cloudApiBase],
    ['an origin with two trailing slashes', 'https://cloud.test//', 'https://cloud.test'],
    ['an origin and path', 'https://cloud.test/v2/', 'https://cloud.test/v2'],
    ['an empty text', '', ''],
    ['slashes only', '///', ''],
  ])('%s', (_name, base, expected) => {
    expect(resolveWorkerBase(base)).toBe(expected);
  });

  it("without an argument gives the deployment's base, which is the default URL", () => {
    expect(resolveWorkerBase()).toBe(cloudApiBase);
    expect(DEFAULT_WORKER_URL).toBe(cloudApiBase);
    expect(cloudApiBase).toMatch(/^https?:\/\/[^/]+$/);
  });
});
