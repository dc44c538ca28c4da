// What the build stamps into the page: the commit it was built from (vite.config.ts defines
// it from `git rev-parse --short HEAD`; empty when the build could not tell).
declare const __BERTHLARK_BUILD_COMMIT__: string | undefined;

export function buildCommit(): string {
  return typeof __BERTHLARK_BUILD_COMMIT__ === 'string' ? __BERTHLARK_BUILD_COMMIT__ : '';
}
