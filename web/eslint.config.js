import js from '@eslint/js';
import prettier from 'eslint-config-prettier';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';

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
    files: ['*.config.{js,ts}'],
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
    // play other members with it directly.
    files: ['**/*.{js,mjs,ts,tsx}'],
    ignores: [
      'src/core/cloudClients.ts',
      'src/core/docs.ts',
      'src/account/auth.ts',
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
              message: 'Use src/account/auth.ts or src/core/docs.ts, not the Firebase SDK.',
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
  prettier,
);
