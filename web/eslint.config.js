import js from '@eslint/js';
import prettier from 'eslint-config-prettier';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';
import tiers from './tiers/rule.js';

// The stand-ins (testbed/eslint.config.js) take these rules too, with Node's globals.
export const nodeGlobals = globals.node;

// The NMEA parser that tests hold ours against is a development dependency: it never ships.
const TEST_ONLY_IMPORTS = {
  group: ['nmea-simple', 'nmea-simple/*'],
  message: 'nmea-simple is a test oracle; the product parses NMEA in src/position/nmeaParse.ts.',
};

export default tseslint.config(
  { ignores: ['dist/', 'e2e-dist/', 'coverage/', 'node_modules/'] },
  js.configs.recommended,
  ...tseslint.configs.strict,
  {
    files: ['**/*.{ts,tsx}'],
    languageOptions: {
      globals: { ...globals.browser },
    },
    plugins: { 'react-hooks': reactHooks },
    rules: {
      ...reactHooks.configs.recommended.rules,
    },
  },
  {
    files: ['*.config.{js,ts}', 'tiers/**/*.js'],
    languageOptions: { globals: { ...globals.node } },
  },
  {
    // The in-shell suites' bundler and runner helpers run under Node.
    files: ['e2e/**/*.mjs'],
    languageOptions: { globals: { ...globals.node } },
  },
  {
    // Only the bridge talks to the shell; features go through its modules. The in-shell
    // suites under e2e/ test the injected objects themselves.
    files: ['**/*.{js,mjs,ts,tsx}'],
    ignores: ['src/bridge/**', 'e2e/**'],
    rules: {
      'no-restricted-syntax': [
        'error',
        ...[
          'Identifier[name=/^__BERTHLARK_(IPC|SHELL)__$/]',
          'Literal[value=/^__BERTHLARK_(IPC|SHELL)__$/]',
        ].map((selector) => ({
          selector,
          message: 'Reach the shell through the modules in src/bridge/, not its injected globals.',
        })),
        ...[
          'ImportDeclaration',
          'ImportExpression',
          'ExportAllDeclaration',
          'ExportNamedDeclaration',
        ]
          .map((node) => `${node}[source.value=/(^|\\/)bridge\\/shell(\\/|$)/]`)
          .map((selector) => ({
            selector,
            message: 'Only src/bridge/ may import the shell bindings; use the bridge modules.',
          })),
      ],
    },
  },
  {
    // The Firebase SDK is reached only through our own auth and document modules, which point
    // it at the stand-ins when the deployment names them. Tests and their helpers sign in and
    // play other members with it directly. Only they import the test oracles.
    files: ['**/*.{js,mjs,ts,tsx}'],
    ignores: [
      'src/core/cloudClients.ts',
      'src/core/docs.ts',
      'src/core/auth.ts',
      'src/**/testing/**',
      'src/**/*.test.{ts,tsx}',
    ],
    rules: {
      'no-restricted-imports': [
        'error',
        {
          patterns: [
            {
              group: ['firebase', 'firebase/*', '@firebase/*'],
              message: 'Use src/core/auth.ts or src/core/docs.ts, not the Firebase SDK.',
            },
            TEST_ONLY_IMPORTS,
          ],
        },
      ],
    },
  },
  {
    // The Firebase modules lift the rule for the SDK alone.
    files: ['src/core/cloudClients.ts', 'src/core/docs.ts', 'src/core/auth.ts'],
    rules: { 'no-restricted-imports': ['error', { patterns: [TEST_ONLY_IMPORTS] }] },
  },
  {
    // The map library sits behind src/map/mapEngine.ts (VesselMap takes its stylesheet).
    files: ['src/**/*.{ts,tsx}'],
    ignores: ['src/map/mapEngine.ts'],
    rules: {
      '@typescript-eslint/no-restricted-imports': [
        'error',
        {
          patterns: [
            {
              regex: '^maplibre-gl(?!/dist/maplibre-gl\\.css$)',
              message: 'Reach the map library through src/map/mapEngine.ts.',
            },
            {
              regex: '^pathfinding($|/)',
              message:
                'pathfinding is the routing benchmarks’ baseline (bench/routing/); it never ships.',
            },
          ],
        },
      ],
    },
  },
  {
    // The local profile is reached only through profileStorage, which keeps secret keys out of
    // plain local storage. Tests may look at local storage to check that.
    files: ['src/**/*.{ts,tsx}'],
    ignores: ['src/core/profileStorage.ts', 'src/**/*.test.{ts,tsx}', 'src/test/**'],
    rules: {
      'no-restricted-globals': [
        'error',
        { name: 'localStorage', message: 'Use src/core/profileStorage for the local profile.' },
      ],
      'no-restricted-properties': [
        'error',
        ...['window', 'globalThis', 'self', 'top', 'parent', 'frames'].map((object) => ({
          object,
          property: 'localStorage',
          message: 'Use src/core/profileStorage for the local profile.',
        })),
      ],
    },
  },
  {
    // The routing engine runs unchanged in a worker: worker globals only, and nothing that would
    // bring the bridge, react, firebase, storage or the services into it. Of src/core/ only the
    // pure geo and random helpers; of the planner only its pure modules, never their stores.
    files: ['src/planner/routing/**/*.ts'],
    ignores: ['src/planner/routing/**/*.test.ts', 'src/planner/routing/testing/**'],
    languageOptions: {
      globals: {
        ...Object.fromEntries(Object.keys(globals.browser).map((name) => [name, 'off'])),
        ...globals.worker,
      },
    },
    rules: {
      'no-restricted-globals': [
        'error',
        ...['window', 'document', 'localStorage', 'sessionStorage', 'indexedDB'].map((name) => ({
          name,
          message: 'The routing engine runs in a worker: no page globals, no storage.',
        })),
      ],
      'no-restricted-imports': [
        'error',
        {
          patterns: [
            {
              group: [
                'firebase',
                'firebase/*',
                '@firebase/*',
                'react',
                'react/*',
                'react-dom',
                'react-dom/*',
              ],
              message: 'The routing worker carries no firebase or react.',
            },
            {
              group: ['**/bridge', '**/bridge/*'],
              message:
                'The routing engine takes its TileSource from the caller; it never reaches the bridge.',
            },
            {
              group: ['**/core/*', '!**/core/geo', '!**/core/secureRandom'],
              message: 'Of src/core/ the routing engine uses only geo.ts and secureRandom.ts.',
            },
            {
              group: ['**/routeStore', '**/plannerSettingsStore'],
              message:
                'The routing engine uses the pure route and settings modules, not their stores.',
            },
            TEST_ONLY_IMPORTS,
          ],
        },
      ],
    },
  },
  {
    // Typed-array reads in the router's inner loops and its references: an index in range is
    // the loop's invariant.
    files: ['src/planner/routing/**/*.ts'],
    rules: { '@typescript-eslint/no-non-null-assertion': 'off' },
  },
  {
    // A tier imports only from the tiers below it (tiers/tiers.js says which folder is where).
    files: ['**/*.{js,mjs,ts,tsx}'],
    plugins: { tiers },
    rules: { 'tiers/imports': 'error' },
  },
  prettier,
);
