// The Shelly stand-in's suite set-up lives with the shared test support, where every feature's
// suites reach it; the Shelly suites keep importing it from here.
export * from '../../test/shellyStandIn';
