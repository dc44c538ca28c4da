// What this front end is built for, fixed at build time. This program is the desktop build;
// "browser" exists so tests can take the paths a browser build would.
export type BuildTarget = 'native' | 'browser';

export const BUILD_TARGET: BuildTarget = 'native';
