import { describe, expect, it } from 'vitest';
import { realUnhandledErrors } from '../../vitest.reporter';

describe('the unhandled errors that fail a run', () => {
  it('are all but the runner falling behind on a progress report', () => {
    const timeout = { message: '[vitest-worker]: Timeout calling "onTaskUpdate"' };
    const others = [
      { message: 'boom' },
      { message: '[vitest-worker]: Timeout calling "fetch" with "[]"' },
      { message: 'before [vitest-worker]: Timeout calling "onTaskUpdate"' },
      'a thrown text',
      null,
    ];
    expect(realUnhandledErrors([timeout, ...others, timeout])).toEqual(others);
  });
});
