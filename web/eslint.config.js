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
  prettier,
);
