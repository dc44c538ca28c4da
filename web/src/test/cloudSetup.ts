import { configure } from '@testing-library/react';

// Suites against the stand-ins wait on real emulators and servers: give screen queries the
// time a busy machine needs instead of the one-second default.
configure({ asyncUtilTimeout: 10_000 });
