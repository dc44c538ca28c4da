import type { Reporter } from 'vitest/node';

// A worker gives up on a progress report that its runner process has not answered within 60 s
// (a fixed limit of the test runner). On a machine loaded far past its cores the runner can fall
// that far behind, though the report still arrives and every result is counted. The config
// therefore lets unhandled errors through, and this reporter fails the run for every unhandled
// error but that one.
const PROGRESS_TIMEOUT = /^\[vitest-worker\]: Timeout calling "onTaskUpdate"/;

interface ErrorLike {
  message?: unknown;
}

export function realUnhandledErrors(errors: ReadonlyArray<unknown>): unknown[] {
  return errors.filter((e) => {
    const message = (e as ErrorLike | null)?.message;
    return !(typeof message === 'string' && PROGRESS_TIMEOUT.test(message));
  });
}

export default class UnhandledErrorsReporter implements Reporter {
  onTestRunEnd(_modules: unknown, errors: ReadonlyArray<unknown>) {
    if (realUnhandledErrors(errors).length > 0) process.exitCode = 1;
  }
}
