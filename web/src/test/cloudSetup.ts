import { configure } from '@testing-library/react';

// Suites against the stand-ins wait on real emulators and servers: give screen queries the
// time a machine loaded far past its cores needs (a wizard step of a few dozen device calls took
// over 30 s there) instead of the one-second default; the case's own limit stays the backstop.
configure({ asyncUtilTimeout: 90_000 });
