// The gateway road of the fake shell lives with the shared test support, where every feature's
// suites reach it; the valve suites keep importing it from here.
export * from '../../test/nativeGateway';
